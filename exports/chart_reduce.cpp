// SPDX-License-Identifier: GPL-2.0-or-later
// Pixel-column reduction of profile lines.
#include "exports/chart_reduce.h"

#include <algorithm>

namespace exports {

// Clamping end up to start and columns to at least one means column() never divides by zero and
// columns_ - 1 never wraps.
TimeColumns::TimeColumns(std::uint32_t start, std::uint32_t end, std::size_t columns)
    : start_(start), end_(std::max(start, end)), columns_(std::max<std::size_t>(columns, 1)) {}

std::size_t TimeColumns::column(std::uint32_t t) const {
    // A one-instant trip maps every time to the middle column.
    if (end_ == start_) return columns_ / 2;
    const std::uint64_t offset = t <= start_ ? 0 : std::min(t, end_) - start_;
    // 64-bit arithmetic keeps offset * columns_ from overflowing. With start 0, end 1000 and 732
    // columns, t = 500 gives 366, and t = 1000 gives 732, clamped to 731.
    const std::uint64_t index = offset * columns_ / (end_ - start_);
    return static_cast<std::size_t>(std::min<std::uint64_t>(index, columns_ - 1));
}

std::size_t TimeColumns::next(std::uint32_t t, bool& gapBefore) {
    // Equal or earlier times never count as a gap.
    gapBefore = havePrevious_ && t > previous_ && t - previous_ > kGapSeconds;
    havePrevious_ = true;
    previous_ = t;
    return column(t);
}

ColumnSeries::ColumnSeries(std::size_t columns) : columns_(std::max<std::size_t>(columns, 1)) {}

// Keeps the column's low and high. highFirst records which extreme was extended last: values 3, 7,
// 1 make low 1 come after high 7, so the column draws 7 then 1. Only a column's first point sets
// its gapBefore.
void ColumnSeries::add(std::size_t column, float value, bool gapBefore) {
    if (column >= columns_.size()) column = columns_.size() - 1;
    Column& c = columns_[column];
    if (!c.filled) {
        c = Column{value, value, true, false, gapBefore};
    } else if (value < c.low) {
        c.low = value;
        c.highFirst = true;
    } else if (value > c.high) {
        c.high = value;
        c.highFirst = false;
    }
    lowest_ = any_ ? std::min(lowest_, value) : value;
    highest_ = any_ ? std::max(highest_, value) : value;
    any_ = true;
}

std::vector<ColumnSeries::Vertex> ColumnSeries::vertices() const {
    std::vector<Vertex> out;
    bool started = false;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const Column& c = columns_[i];
        if (!c.filled) continue;
        // The first filled column and any column after a gap start a new piece.
        const bool moveTo = !started || c.gapBefore;
        started = true;
        const float first = c.highFirst ? c.high : c.low;
        const float second = c.highFirst ? c.low : c.high;
        out.push_back({i, first, moveTo});
        if (second != first) out.push_back({i, second, false});
    }
    return out;
}

} // namespace exports

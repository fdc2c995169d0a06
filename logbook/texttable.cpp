// SPDX-License-Identifier: GPL-2.0-or-later
// Terminal tables that fit a width.
#include "logbook/texttable.h"

#include <algorithm>

namespace logbook {

namespace {

// These spaces separate two shown columns; totalWidth counts them and appendLine writes them.
constexpr std::size_t kGap = 2;

bool continuation(char c) {
    // This tests for a UTF-8 continuation byte (10xxxxxx). Every other byte starts a character,
    // which is how widths count code points.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first `columns` characters of `text`, ended by "…" when it was longer.
std::string fitted(const std::string& text, std::size_t columns) {
    // Text that fits is returned unchanged. Otherwise columns - 1 characters are kept and the
    // one-character ellipsis fills the last: "Innsbruck" in 5 columns gives "Inns…".
    if (displayWidth(text) <= columns) return text;
    if (columns == 0) return {};
    std::size_t kept = 0;
    std::size_t end = 0;
    while (end < text.size()) {
        // The loop breaks only at the first byte of a character, so the continuation bytes of the
        // last kept character stay with it.
        if (!continuation(text[end]) && kept == columns - 1) break;
        if (!continuation(text[end])) ++kept;
        ++end;
    }
    return text.substr(0, end) + "\u2026";
}

std::size_t totalWidth(const std::vector<std::size_t>& widths, const std::vector<bool>& shown) {
    std::size_t total = 0;
    std::size_t count = 0;
    for (std::size_t k = 0; k < widths.size(); ++k) {
        if (!shown[k]) continue;
        total += widths[k];
        ++count;
    }
    // Shown widths plus one gap between each pair: widths 5, 3 and 4 give 12 + 2 × 2 = 16.
    return total + (count > 0 ? (count - 1) * kGap : 0);
}

// Leaves out the rightmost column of the highest level above 0; false when none is left.
bool dropOne(const std::vector<TableColumn>& columns, std::vector<bool>& shown) {
    int highest = 0;
    std::size_t chosen = columns.size();
    for (std::size_t k = 0; k < columns.size(); ++k) {
        // Because of >=, the rightmost column of the highest level is chosen. Level 0 columns are
        // never left out.
        if (shown[k] && columns[k].level > 0 && columns[k].level >= highest) {
            highest = columns[k].level;
            chosen = k;
        }
    }
    if (chosen == columns.size()) return false;
    shown[chosen] = false;
    return true;
}

// Shortens the widest shortenable column by one; false when all are at their least.
bool shortenOne(const std::vector<TableColumn>& columns, const std::vector<bool>& shown,
                std::vector<std::size_t>& widths) {
    std::size_t chosen = columns.size();
    for (std::size_t k = 0; k < columns.size(); ++k) {
        // A minWidth of 0 marks a column that is never shortened. Only a strictly wider column
        // replaces the chosen one, so among equally wide columns the leftmost is taken.
        if (!shown[k] || columns[k].minWidth == 0 || widths[k] <= columns[k].minWidth) continue;
        if (chosen == columns.size() || widths[k] > widths[chosen]) chosen = k;
    }
    if (chosen == columns.size()) return false;
    --widths[chosen];
    return true;
}

void appendLine(std::string& out, const std::vector<TableColumn>& columns,
                const std::vector<std::string>& fields, const std::vector<std::size_t>& widths,
                const std::vector<bool>& shown) {
    std::string line;
    bool first = true;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (!shown[k]) continue;
        if (!first) line.append(kGap, ' ');
        first = false;
        const std::string text = fitted(k < fields.size() ? fields[k] : std::string(), widths[k]);
        // fitted never returns more than widths[k] characters, so the padding cannot underflow.
        const std::size_t pad = widths[k] - displayWidth(text);
        if (columns[k].right) line.append(pad, ' ');
        line += text;
        if (!columns[k].right) line.append(pad, ' ');
    }
    // This strips the padding of the last shown column and any trailing spaces of its text.
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    out += line;
    out += '\n';
}

} // namespace

std::size_t displayWidth(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !continuation(c); }));
}

std::string layoutTable(const std::vector<TableColumn>& columns,
                        const std::vector<std::vector<std::string>>& rows, bool wide,
                        std::size_t width) {
    std::vector<std::size_t> widths;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        // A column's natural width is the widest of its heading and its fields. Fields beyond the
        // last column are ignored.
        std::size_t most = displayWidth(columns[k].heading);
        for (const std::vector<std::string>& row : rows)
            if (k < row.size()) most = std::max(most, displayWidth(row[k]));
        widths.push_back(most);
    }
    std::vector<bool> shown(columns.size(), true);
    if (!wide) {
        // Soft widths are applied left to right, only while the table is still too wide, and never
        // below the heading's width.
        for (std::size_t k = 0; k < columns.size(); ++k)
            if (columns[k].softWidth > 0 && totalWidth(widths, shown) > width)
                widths[k] = std::min(
                    widths[k], std::max(columns[k].softWidth, displayWidth(columns[k].heading)));
        // Columns are left out before kept ones are shortened below their soft width. If both
        // steps run out, the table stays wider than width.
        while (totalWidth(widths, shown) > width && dropOne(columns, shown)) {
        }
        while (totalWidth(widths, shown) > width && shortenOne(columns, shown, widths)) {
        }
    }
    std::string out;
    std::vector<std::string> headings;
    for (const TableColumn& column : columns)
        headings.push_back(column.heading);
    // Headings go through the same fitting, so a column shortened below its heading's width shows
    // the heading with an ellipsis.
    appendLine(out, columns, headings, widths, shown);
    for (const std::vector<std::string>& row : rows)
        appendLine(out, columns, row, widths, shown);
    return out;
}

} // namespace logbook

// SPDX-License-Identifier: GPL-2.0-or-later
// Drawing the profiles over time.
#include "exports/chart_profile.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "exports/html_output.h"
#include "records/figuresbuilder.h"

namespace exports {

namespace {

// Leaves room above the plot for the heading row at y = 20. With 40 px below for time labels and
// title, the chart is 194 px high.
constexpr double kTop = 34;
constexpr double kPlotHeight = 120;
constexpr double kHeight = kTop + kPlotHeight + 40;
// 800 - 56 - 12 = 732, the same as kChartColumns, so each column is one pixel wide.
constexpr double kPlotWidth = kChartWidth - kChartLeft - kChartRight;

// `series` indexes lines_ and names_ in ProfileLine order.
struct LineSpec {
    std::size_t series;
    const char* label;
    const char* colour;
    bool thin; // a noisy line drawn under the main one
};

// `key` is appended to the caller's id to make each chart's element id.
struct ChartSpec {
    const char* key;
    const char* title;
    const char* unit;
    std::vector<LineSpec> lines;
};

// Series: 0 Altitude, 1 AltitudeGPS, 2 speed, 3 RPM, 4 T1, 5 T2, 6 Tout, 7 Fuel.
const std::array<ChartSpec, 5>& charts() {
    // Built once. Within a chart, lines are drawn in list order, so the thin GPS altitude is
    // painted under the main altitude.
    static const std::array<ChartSpec, 5> kinds = {{
        {"alt",
         "Altitude",
         "m",
         {{1, "GPS altitude", "#e8a317", true}, {0, "Altitude", "#2f6fd0", false}}},
        {"speed", "Speed", "km/h", {{2, "Speed", "#d7301f", false}}},
        {"rpm", "Engine speed", "rpm", {{3, "RPM", "#7b52c7", false}}},
        {"temp",
         "Temperatures",
         "\u00b0C",
         {{4, "T1", "#d7301f", false}, {5, "T2", "#e8a317", false}, {6, "Tout", "#2f6fd0", false}}},
        {"fuel", "Fuel", "%", {{7, "Fuel", "#3d9a33", false}}},
    }};
    return kinds;
}

// Maps 0..1 across the plot's width to x.
double plotX(double fraction) {
    return kChartLeft + fraction * kPlotWidth;
}

// One grid line and label per axis step from low to high. The high + step / 2 bound stops
// floating-point drift from losing the top line. Values map with high at kTop and low at the
// plot's bottom.
void writeAxes(std::string& out, const ValueAxis& axis, const std::vector<TimeTick>& ticks,
               std::uint32_t start, std::uint32_t end) {
    const int decimals = stepDecimals(axis.step);
    std::string grid;
    std::string labels;
    const double span = axis.high - axis.low;
    for (double v = axis.low; v <= axis.high + axis.step / 2; v += axis.step) {
        const double y = kTop + (axis.high - v) / span * kPlotHeight;
        grid += 'M';
        appendNumber(grid, kChartLeft);
        grid += ' ';
        appendNumber(grid, y);
        grid += 'H';
        appendNumber(grid, kChartWidth - kChartRight);
        labels += "<text class=\"yl\" x=\"";
        appendNumber(labels, kChartLeft - 6);
        labels += "\" y=\"";
        // The lowest label sits on the axis rather than across it, so that it stays clear of the
        // time labels below at any font size (a phone's text is large against the drawing).
        appendNumber(labels, v == axis.low ? y - 4 : y + 4);
        labels += "\">";
        appendNumber(labels, v, decimals);
        labels += "</text>";
    }
    // Each tick sits at its fraction of the trip's time. A trip of one instant puts them mid-plot,
    // matching TimeColumns.
    for (const TimeTick& tick : ticks) {
        const double x =
            end == start
                ? plotX(0.5)
                : plotX(static_cast<double>(tick.epoch - start) / static_cast<double>(end - start));
        grid += 'M';
        appendNumber(grid, x);
        grid += ' ';
        appendNumber(grid, kTop);
        grid += 'V';
        appendNumber(grid, kTop + kPlotHeight);
        labels += "<text class=\"xl\" x=\"";
        appendNumber(labels, x);
        labels += "\" y=\"";
        // Hanging from a line below the axis: the labels grow downwards, away from the plot.
        appendNumber(labels, kTop + kPlotHeight + 5);
        labels += "\">" + tick.label + "</text>";
    }
    // The grid path comes first, then the axis lines, then all labels, so text paints over lines.
    out += "<path class=\"grid\" d=\"" + grid + "\"/>";
    out += "<path class=\"axis\" d=\"M";
    appendNumber(out, kChartLeft);
    out += ' ';
    appendNumber(out, kTop);
    out += 'V';
    appendNumber(out, kTop + kPlotHeight);
    out += 'H';
    appendNumber(out, kChartWidth - kChartRight);
    out += "\"/>" + labels;
}

// The title sits at the left. Legend entries start at x = 330 and are spaced 150 px apart. A name
// set through name() replaces the built-in label and is escaped; built-in labels are written as
// they are.
void writeHeading(std::string& out, const ChartSpec& kind, const std::string& timeTitle,
                  const std::array<std::string, 8>& names) {
    out += "<text class=\"ct\" x=\"";
    appendNumber(out, kChartLeft);
    out += "\" y=\"20\">";
    out += kind.title;
    out += " (";
    out += kind.unit;
    out += ")</text>";
    double x = 330;
    for (const LineSpec& line : kind.lines) {
        out += line.thin ? "<path class=\"line thin\" stroke=\"" : "<path class=\"line\" stroke=\"";
        out += line.colour;
        out += "\" d=\"M";
        appendNumber(out, x);
        out += " 15h20\"/><text x=\"";
        appendNumber(out, x + 26);
        out += "\" y=\"20\">";
        if (names[line.series].empty()) {
            out += line.label;
        } else {
            appendEscaped(out, names[line.series]);
        }
        out += "</text>";
        x += 150;
    }
    out += "<text class=\"xt\" x=\"";
    appendNumber(out, plotX(0.5));
    out += "\" y=\"";
    appendNumber(out, kHeight - 6);
    out += "\">" + timeTitle + "</text>";
}

} // namespace

// end_ is kept at least start_, so end_ - start_ cannot wrap. ColumnSeries has only an explicit
// one-argument constructor, so each array element must be built here.
ProfileCharts::ProfileCharts(std::uint32_t start, std::uint32_t end)
    : start_(start), end_(std::max(start, end)), time_(start, end, kChartColumns),
      lines_{ColumnSeries(kChartColumns), ColumnSeries(kChartColumns), ColumnSeries(kChartColumns),
             ColumnSeries(kChartColumns), ColumnSeries(kChartColumns), ColumnSeries(kChartColumns),
             ColumnSeries(kChartColumns), ColumnSeries(kChartColumns)} {}

// Replaces the built-in legend label of `line`. An empty string brings the built-in label back.
void ProfileCharts::name(ProfileLine line, std::string label) {
    names_[static_cast<std::size_t>(line)] = std::move(label);
}

void ProfileCharts::addLevel(ProfileLine line, double value, std::string label) {
    levels_.push_back({static_cast<std::size_t>(line), value, std::move(label)});
}

void ProfileCharts::addBand(ProfileLine line, std::uint32_t start, std::uint32_t end,
                            std::string label) {
    bands_.push_back({static_cast<std::size_t>(line), start, end, std::move(label)});
}

// Draws only bands and levels whose series belongs to this chart. The span falls back to 1 so a
// one-instant trip does not divide by zero.
void ProfileCharts::writeMarks(std::string& out, const std::vector<std::size_t>& series,
                               const ValueAxis& axis) const {
    const auto shown = [&series](std::size_t line) {
        return std::find(series.begin(), series.end(), line) != series.end();
    };
    const double span = end_ > start_ ? static_cast<double>(end_ - start_) : 1.0;
    for (const Band& band : bands_) {
        if (!shown(band.series)) continue;
        const double left = plotX(static_cast<double>(band.start - start_) / span);
        const double right = plotX(static_cast<double>(band.end - start_) / span);
        out += "<rect class=\"band\" x=\"";
        appendNumber(out, left);
        out += "\" y=\"";
        appendNumber(out, kTop);
        out += "\" width=\"";
        // A minimum width of 2 px keeps very short runs visible.
        appendNumber(out, std::max(2.0, right - left));
        out += "\" height=\"";
        appendNumber(out, kPlotHeight);
        out += "\"><title>";
        appendEscaped(out, band.label);
        out += "</title></rect>";
    }
    // Labels of levels closer than a line of text keep only the first.
    std::vector<double> labelled;
    // Uses the axis's own mapping. write() has already widened the axis to include every level of
    // this chart's lines.
    for (const Level& level : levels_) {
        if (!shown(level.series)) continue;
        const double y = kTop + (axis.high - level.value) / (axis.high - axis.low) * kPlotHeight;
        out += "<path class=\"level\" d=\"M";
        appendNumber(out, kChartLeft);
        out += ' ';
        appendNumber(out, y);
        out += 'H';
        appendNumber(out, kChartWidth - kChartRight);
        out += "\"><title>";
        appendEscaped(out, level.label);
        out += "</title></path>";
        // Levels whose y lies less than 14 px from an already labelled level get a line and
        // tooltip but no text.
        if (std::any_of(labelled.begin(), labelled.end(),
                        [y](double other) { return std::abs(other - y) < 14; }))
            continue;
        labelled.push_back(y);
        out += "<text class=\"ll\" x=\"";
        appendNumber(out, kChartWidth - kChartRight - 4);
        out += "\" y=\"";
        appendNumber(out, y - 3);
        out += "\">";
        appendEscaped(out, level.label);
        out += "</text>";
    }
}

// The gap flag from time_.next applies to every line of the point. The values array must stay in
// ProfileLine order.
void ProfileCharts::add(const TripPoint& p) {
    bool gap = false;
    const std::size_t column = time_.next(p.epoch, gap);
    const std::array<int, kLines> values = {p.altitude, p.altitudeGps, p.speed, p.rpm,
                                            p.t1,       p.t2,          p.tout,  p.fuel};
    // Altitudes of an unusable position would stretch the axis to a height nobody reached.
    const std::size_t first = records::usablePosition(p.lat, p.lon, p.altitudeGps) ? 0 : 2;
    // Starting at 2 skips both altitudes when records::usablePosition rejects the point, while the
    // other six lines still receive it.
    for (std::size_t i = first; i < kLines; ++i)
        lines_[i].add(column, static_cast<float>(values[i]), gap);
}

// Takes the vertex order from ColumnSeries::vertices, whose first vertex has moveTo set. So v[k -
// 1] is read only after a real vertex, and v[k + 1] is read only when it exists.
void appendLinePath(std::string& out, std::string& dots, const std::vector<ColumnSeries::Vertex>& v,
                    std::size_t columns, const ValueAxis& axis, double left, double width,
                    double top, double height) {
    const double span = axis.high - axis.low;
    for (std::size_t k = 0; k < v.size(); ++k) {
        // Within one piece, a vertex whose neighbours on both sides have its value is skipped.
        // Values 5, 5, 5, 5 keep only the first and last.
        const bool pieceEnds = k + 1 == v.size() || v[k + 1].moveTo;
        if (!v[k].moveTo && !pieceEnds && v[k - 1].value == v[k].value &&
            v[k + 1].value == v[k].value) {
            continue; // inside a horizontal run
        }
        const double x =
            left + (static_cast<double>(v[k].column) + 0.5) * width / static_cast<double>(columns);
        const double y = top + (axis.high - v[k].value) / span * height;
        // A piece of a single vertex has no segment to stroke, so it goes to `dots` as a
        // zero-length "h0" instead.
        std::string& to = v[k].moveTo && pieceEnds ? dots : out;
        to += v[k].moveTo ? "M" : " ";
        appendNumber(to, x);
        to += ' ';
        appendNumber(to, y);
        if (&to == &dots) to += "h0"; // a dot under round caps
    }
}

void ProfileCharts::write(std::string& out, const ZoneConverter& zone, std::string_view id,
                          std::string_view tripName) const {
    // The ticks and the time title are computed once for all charts. Without a zone, or when the
    // conversion fails, the offset is 0.
    const std::vector<TimeTick> ticks = timeTicks(start_, end_, 7, zone);
    std::tm local{};
    const long offset = zone && zone(start_, local) ? utcOffsetSeconds(start_, local) : 0;
    const std::string timeTitle = "Time (" + utcOffsetLabel(offset) + ")";
    // Each chart's range covers its non-empty lines only. A chart with no data keeps low = high =
    // 0.
    for (const ChartSpec& kind : charts()) {
        double low = 0;
        double high = 0;
        bool any = false;
        for (const LineSpec& line : kind.lines) {
            const ColumnSeries& s = lines_[line.series];
            if (s.empty()) continue;
            low = any ? std::min<double>(low, s.lowest()) : s.lowest();
            high = any ? std::max<double>(high, s.highest()) : s.highest();
            any = true;
        }
        std::vector<std::size_t> series;
        for (const LineSpec& line : kind.lines)
            series.push_back(line.series);
        // Levels widen the range only when the chart has data, so a limit alone never scales an
        // empty chart.
        for (const Level& level : levels_)
            if (any && std::find(series.begin(), series.end(), level.series) != series.end()) {
                low = std::min(low, level.value);
                high = std::max(high, level.value);
            }
        const ValueAxis axis = roundAxis(low, high, 4, 1);
        // For example, id "trip3" gives "trip3-alt" for the altitude chart.
        const std::string chartId = std::string(id) + "-" + kind.key;
        out += "<svg class=\"chart\" viewBox=\"0 0 ";
        appendNumber(out, kChartWidth);
        out += ' ';
        appendNumber(out, kHeight);
        out += "\" role=\"img\" id=\"" + chartId + "\"><title>";
        out += kind.title;
        out += " (";
        out += kind.unit;
        out += ") over time, ";
        appendEscaped(out, tripName);
        out += "</title>";
        // Axes, heading, bands and levels come first, and the data lines last, so the lines paint
        // on top.
        writeAxes(out, axis, ticks, start_, end_);
        writeHeading(out, kind, timeTitle, names_);
        writeMarks(out, series, axis);
        for (const LineSpec& line : kind.lines) {
            out += line.thin ? "<path class=\"line thin\" stroke=\""
                             : "<path class=\"line\" stroke=\"";
            out += line.colour;
            out += "\" d=\"";
            std::string dots;
            appendLinePath(out, dots, lines_[line.series].vertices(), kChartColumns, axis,
                           kChartLeft, kPlotWidth, kTop, kPlotHeight);
            out += "\"/>";
            // Dots get their own path and class, so the style can give them round caps.
            if (!dots.empty()) {
                out += "<path class=\"dots\" stroke=\"";
                out += line.colour;
                out += "\" d=\"" + dots + "\"/>";
            }
        }
        out += "</svg>";
    }
}

} // namespace exports

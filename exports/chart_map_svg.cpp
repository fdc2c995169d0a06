// SPDX-License-Identifier: GPL-2.0-or-later
// Drawing the track map.
#include "exports/chart_map_svg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "exports/chart_axis.h"
#include "exports/chart_map_marks.h"
#include "exports/html_output.h"

namespace exports {

namespace {

// Indexed only through speedColour, which spreads fewer classes across all five entries, so the
// slowest and fastest classes get the end colours.
constexpr std::array<const char*, 5> kSpeedPalette = {"#2f6fd0", "#12a0a0", "#5ab040", "#e8a317",
                                                      "#d7301f"};
// Caps the number of speed classes. It also sizes the per-class path arrays in writeTrack and
// keeps the stored cell value (class plus one) within 1..5.
constexpr int kMaxClasses = 5;
// The legend has room for the larger text of narrow screens (see the page's style).
constexpr double kLegendWidth = 150;
// Vertical pitch of the legend: one row for the heading plus one per class, so the box is 14 + 22
// * (count + 1) high, for example 146 for five classes.
constexpr double kLegendRow = 22;

// A position in the SVG's pixel coordinates, after projection by the MapFrame.
struct Point {
    double x;
    double y;
};

// Writes "x y" in the form that path data and the other callers here expect.
void appendPoint(std::string& out, Point p) {
    appendNumber(out, p.x);
    out += ' ';
    appendNumber(out, p.y);
}

// Degrees as "47.25°N" or "11.4°E"; `lon` longitudes may be shifted beyond 180.
std::string degreeLabel(double value, bool lon, int decimals) {
    // Folds a shifted longitude back into range for its label: 190 becomes -170 and reads "170°W".
    if (lon && value > 180) value -= 360;
    std::string text;
    appendNumber(text, std::fabs(value), decimals);
    text += "\u00b0";
    // Zero gets no hemisphere letter. A longitude of ±180 gets none either, since it is both east
    // and west.
    if (std::fabs(value) > 1e-9 && !(lon && std::fabs(std::fabs(value) - 180) < 1e-9)) {
        text += lon ? (value < 0 ? "W" : "E") : (value < 0 ? "S" : "N");
    }
    return text;
}

// Treats f.left and f.left + f.width / f.scale as fractions of the world's width, turned into
// longitudes by *360 - 180. The top and bottom edges become latitudes through mercatorLatitude.
void writeGraticule(std::string& out, const MapFrame& f) {
    const double westLon = f.left * 360 - 180;
    const double eastLon = (f.left + f.width / f.scale) * 360 - 180;
    const double northLat = mercatorLatitude(f.top);
    const double southLat = mercatorLatitude(f.top + f.height / f.scale);
    // One step serves both directions, so every label shares the same number of decimals.
    const double step = graticuleStep(std::max(eastLon - westLon, northLat - southLat), 6);
    const int decimals = stepDecimals(step);
    std::string lines;
    std::string labels;
    // Starts at the first multiple of the step inside the west edge: with a west edge of 10.3 and
    // a step of 0.5, ceil(20.6) * 0.5 gives 10.5.
    for (double lon = std::ceil(westLon / step) * step; lon <= eastLon; lon += step) {
        const double x = f.pixelX(lon);
        lines += "M";
        appendPoint(lines, {x, 0});
        lines += "V";
        appendNumber(lines, f.height);
        // The line is kept but its label is dropped near the right edge, where the legend box
        // covers the top label row at y = 12.
        if (x > f.width - kLegendWidth - 60) continue; // under the legend
        labels += "<text class=\"glabel\" x=\"";
        appendNumber(labels, x + 3);
        labels += "\" y=\"12\">" + degreeLabel(lon, true, decimals) + "</text>";
    }
    // Latitude lines run from south to north, each labelled at the left edge 3 px above its line.
    for (double lat = std::ceil(southLat / step) * step; lat <= northLat; lat += step) {
        const double y = f.pixelY(lat);
        lines += "M";
        appendPoint(lines, {0, y});
        lines += "H";
        appendNumber(lines, f.width);
        // The line is still drawn when its label is skipped.
        if (y < 28 || y > f.height - 4) continue; // beside the longitude labels, or cut off
        labels += "<text class=\"glabel\" x=\"3\" y=\"";
        appendNumber(labels, y - 3);
        labels += "\">" + degreeLabel(lat, false, decimals) + "</text>";
    }
    // All grid lines go into one path element. The labels are appended after it so they paint over
    // the lines.
    out += "<path class=\"grid\" d=\"" + lines + "\"/>" + labels;
}

// Equal speed bins of `step` km/h starting at zero. `of` clamps, so negative speeds land in class
// 0 and speeds at or beyond count * step land in the top class.
struct SpeedClasses {
    double step;
    int count;
    int of(double speed) const { return std::clamp(static_cast<int>(speed / step), 0, count - 1); }
};

// The max with 1.0 keeps a trip that never moved from giving a zero span. The count is high / step
// rounded and clamped to 1..5: if roundAxis returned step 20 and high 100, there would be 5
// classes.
SpeedClasses speedClasses(double maxSpeed) {
    const ValueAxis axis = roundAxis(0, std::max(maxSpeed, 1.0), kMaxClasses, 1);
    const int count =
        std::clamp(static_cast<int>(std::lround(axis.high / axis.step)), 1, kMaxClasses);
    return {axis.step, count};
}

// The track as one path per speed class, faster classes drawn over slower ones. A vertex whose
// pixel cell holds a vertex of its class or a faster one already is passed over (the line there
// is drawn), so each cell takes at most one vertex per class however often the track passes.
void writeTrack(std::string& out, const std::vector<Point>& points, const std::vector<int>& classes,
                const SpeedClasses& speed, const MapFrame& f) {
    // The +1 gives points lying exactly on the far edge a cell of their own. For example, a width
    // of 800 with 2 px cells gives 401 columns.
    const auto columns = static_cast<std::size_t>(std::ceil(f.width / kMapCell)) + 1;
    const auto rows = static_cast<std::size_t>(std::ceil(f.height / kMapCell)) + 1;
    // Zero marks an empty cell, so storing the class plus one keeps class 0 distinct from "nothing
    // yet".
    std::vector<std::uint8_t> drawn(columns * rows); // fastest class drawn there, plus one
    const auto lastColumn = static_cast<double>(columns - 1);
    const auto lastRow = static_cast<double>(rows - 1);
    // Returns true (skip) when the cell already holds this class or a faster one. Otherwise it
    // raises the cell to this class, so a cell's value only grows.
    auto visit = [&](Point p, int cls) {
        // Clamping puts off-frame points into the border cells instead of indexing outside the
        // grid.
        const auto cx = static_cast<std::size_t>(std::clamp(p.x / kMapCell, 0.0, lastColumn));
        const auto cy = static_cast<std::size_t>(std::clamp(p.y / kMapCell, 0.0, lastRow));
        std::uint8_t& cell = drawn[cy * columns + cx];
        if (cell > cls) return true;
        cell = static_cast<std::uint8_t>(cls + 1);
        return false;
    };
    std::array<std::string, kMaxClasses> paths;
    // For each class, the index of the last vertex appended to its path. SIZE_MAX means none, so a
    // class's first segment opens with M.
    std::array<std::size_t, kMaxClasses> lastIndex{};
    lastIndex.fill(SIZE_MAX);
    // The first vertex only claims its cell; it is drawn as the start of the segment to the second
    // vertex.
    if (!points.empty()) visit(points[0], classes[0]);
    for (std::size_t i = 1; i < points.size(); ++i) {
        // Each segment from i-1 to i takes the class of its end vertex i. After a skipped vertex,
        // the next segment restarts from it with a fresh M.
        if (visit(points[i], classes[i])) continue;
        const auto c = static_cast<std::size_t>(classes[i]);
        std::string& d = paths[c];
        // If the previous vertex did not go into this class's path, a subpath is started there.
        // This joins the segment to where the track really was.
        if (lastIndex[c] != i - 1) {
            d += 'M';
            appendPoint(d, points[i - 1]);
        }
        d += ' ';
        appendPoint(d, points[i]);
        lastIndex[c] = i;
    }
    // Classes are written in ascending order, so in SVG painting order faster classes lie over
    // slower ones.
    for (int c = 0; c < speed.count; ++c) {
        if (paths[static_cast<std::size_t>(c)].empty()) continue;
        out += "<path class=\"track\" stroke=\"";
        out += speedColour(c, speed.count);
        out += "\" d=\"" + paths[static_cast<std::size_t>(c)] + "\"/>";
    }
}

// Must match the rectangle that writeLegend draws. It is handed to placeMapMarks as the area the
// legend occupies.
MapBox legendBox(const SpeedClasses& speed, const MapFrame& f) {
    const double x = f.width - kLegendWidth - 8;
    return {x, 8, x + kLegendWidth, 8 + 14 + kLegendRow * (speed.count + 1)};
}

// Anchored 8 px from the top and right edges.
void writeLegend(std::string& out, const SpeedClasses& speed, const MapFrame& f) {
    const double x = f.width - kLegendWidth - 8;
    out += "<g class=\"legend\"><rect class=\"legend-bg\" x=\"";
    appendNumber(out, x);
    out += "\" y=\"8\" width=\"";
    appendNumber(out, kLegendWidth);
    out += "\" height=\"";
    appendNumber(out, 14 + kLegendRow * (speed.count + 1));
    out += "\" rx=\"4\"/><text x=\"";
    appendNumber(out, x + 10);
    out += "\" y=\"";
    appendNumber(out, 8 + kLegendRow);
    out += "\">Speed, km/h</text>";
    for (int c = 0; c < speed.count; ++c) {
        // Row c + 2, because row 1 holds the heading.
        const double y = 8 + kLegendRow * (c + 2);
        out += "<rect x=\"";
        appendNumber(out, x + 10);
        out += "\" y=\"";
        appendNumber(out, y - 9);
        out += "\" width=\"22\" height=\"8\" fill=\"";
        out += speedColour(c, speed.count);
        out += "\"/><text x=\"";
        appendNumber(out, x + 40);
        out += "\" y=\"";
        appendNumber(out, y);
        out += "\">";
        // Labels are closed ranges except the top class, which is open: a step of 20 with 5
        // classes gives 0–20 … 60–80, then 80+.
        appendNumber(out, c * speed.step, 0);
        out += c + 1 < speed.count ? "\u2013" : "+";
        if (c + 1 < speed.count) appendNumber(out, (c + 1) * speed.step, 0);
        out += "</text>";
    }
    out += "</g>";
}

std::string scaleText(const ScaleBar& bar) {
    std::string text;
    appendNumber(text, bar.km, 3);
    return text + " km";
}

// Draws a bracket: ends rising 5 px at x and x + bar.pixels, a baseline at y, and the text 8 px
// above, starting at x.
void writeScaleBar(std::string& out, const ScaleBar& bar, double x, double y) {
    out += "<g class=\"scale\"><path d=\"M";
    appendPoint(out, {x, y - 5});
    out += "V";
    appendNumber(out, y);
    out += "H";
    appendNumber(out, x + bar.pixels);
    out += "V";
    appendNumber(out, y - 5);
    out += "\"/><text x=\"";
    appendNumber(out, x);
    out += "\" y=\"";
    appendNumber(out, y - 8);
    out += "\">" + scaleText(bar) + "</text></g>";
}

// Draws a circle of radius 6 at the vertex, with its label where placeMapMarks put it. The
// text-anchor is left out for "start" because that is SVG's default.
void writeMarker(std::string& out, Point p, const char* cls, const std::string& label,
                 const MapLabel& place) {
    out += "<circle class=\"";
    out += cls;
    out += "\" cx=\"";
    appendNumber(out, p.x);
    out += "\" cy=\"";
    appendNumber(out, p.y);
    out += "\" r=\"6\"/><text class=\"mlabel\" x=\"";
    appendNumber(out, place.x);
    out += "\" y=\"";
    appendNumber(out, place.y);
    out += "\"";
    if (std::string_view(place.anchor) != "start") {
        out += " text-anchor=\"";
        out += place.anchor;
        out += "\"";
    }
    out += ">";
    out += label;
    out += "</text>";
}

} // namespace

// Spreads `count` classes evenly over the five colours with rounding. Three classes map to 0, 2
// and 4; two classes map to 0 and 4.
const char* speedColour(int index, int count) {
    if (count <= 1) return kSpeedPalette[0];
    const int at = (index * (kMaxClasses - 1) + (count - 1) / 2) / (count - 1);
    return kSpeedPalette[static_cast<std::size_t>(std::clamp(at, 0, kMaxClasses - 1))];
}

void writeMapSvg(std::string& out, const TrackCollector& track, std::string_view title,
                 std::string_view id) {
    // An empty track still gets a frame from a default box, so the map shows a graticule and the
    // note.
    const MapFrame f = fitMap(track.empty() ? LonLatBox{} : track.box(), kMapWidth, 300, 560, 400);
    out += "<svg class=\"map\" viewBox=\"0 0 ";
    appendNumber(out, f.width);
    out += ' ';
    appendNumber(out, f.height);
    out += "\" role=\"img\" id=\"";
    out += id;
    out += "\"><title>";
    appendEscaped(out, title);
    out += "</title><rect class=\"map-bg\" width=\"100%\" height=\"100%\"/>";
    writeGraticule(out, f);
    if (track.empty()) {
        // Closes the svg itself, since the rest of the function is skipped.
        out += "<text class=\"note\" x=\"400\" y=\"150\">no valid position</text></svg>";
        return;
    }
    // When the track crosses the antimeridian, negative longitudes get 360 added so the line stays
    // continuous. degreeLabel folds them back for the labels.
    const bool shift = track.crossesAntimeridian();
    const SpeedClasses speed = speedClasses(track.maxSpeed());
    std::vector<Point> points;
    std::vector<int> classes;
    for (const TrackCollector::Vertex& v : track.vertices()) {
        const double lon = shift && v.lon < 0 ? v.lon + 360.0 : v.lon;
        points.push_back({f.pixelX(lon), f.pixelY(v.lat)});
        // Uses the same SpeedClasses as the legend, so colours and ranges agree.
        classes.push_back(speed.of(v.speed));
    }
    writeTrack(out, points, classes, speed, f);
    // A single vertex gets one marker named "Start and end" rather than two overlapping ones.
    const bool oneSpot = points.size() == 1;
    // The end first, so that the start's marker lies on top where the two meet.
    std::vector<MapMarker> markers;
    if (!oneSpot) markers.push_back({points.back().x, points.back().y, "End"});
    markers.push_back({points.front().x, points.front().y, oneSpot ? "Start and end" : "Start"});
    // The scale bar is given a quarter of the map's width.
    const ScaleBar bar = scaleBar(f.metresPerPixel(), f.width / 4);
    const MapMarks marks =
        placeMapMarks(f.width, f.height, legendBox(speed, f), bar.pixels, scaleText(bar), markers);
    // Only the last marker, the start, gets class "start". marks.labels is indexed in the same
    // order as markers.
    for (std::size_t k = 0; k < markers.size(); ++k)
        writeMarker(out, {markers[k].x, markers[k].y}, k + 1 < markers.size() ? "end" : "start",
                    markers[k].label, marks.labels[k]);
    // The legend and scale bar are written after the track and markers, so they paint on top.
    writeLegend(out, speed, f);
    writeScaleBar(out, bar, marks.scaleX, marks.scaleY);
    out += "</svg>";
}

} // namespace exports

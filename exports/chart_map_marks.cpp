// SPDX-License-Identifier: GPL-2.0-or-later
// Placing the map's scale bar and marker labels.
#include "exports/chart_map_marks.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

namespace exports {

namespace {

constexpr double kEdge = 12; // the scale bar's distance from the picture's edges
constexpr double kScaleHeight = 8 + kMapTextSize; // the bar's ticks and its text above it
constexpr double kLabelGap = 9;                   // between a marker's centre and its label

std::size_t characters(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

MapBox markerBox(const MapMarker& marker) {
    return {marker.x - kMarkerRadius, marker.y - kMarkerRadius, marker.x + kMarkerRadius,
            marker.y + kMarkerRadius};
}

MapBox scaleBox(double x, double y, double width, const std::string& text) {
    const MapBox label = mapTextBox(text, x, y - 8, false, false);
    return {x - 2, y - kScaleHeight, std::max(x + width, label.right) + 2, y + 2};
}

double overlapArea(const MapBox& a, const MapBox& b) {
    const double w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const double h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// How much of `box` lies outside the picture or over `taken`: 0 when it is free.
double conflict(const MapBox& box, double width, double height, const std::vector<MapBox>& taken) {
    double area = 0;
    const double boxArea = (box.right - box.left) * (box.bottom - box.top);
    area += boxArea - overlapArea(box, {1, 1, width - 1, height - 1});
    for (const MapBox& other : taken)
        area += overlapArea(box, other);
    return area;
}

} // namespace

MapBox mapTextBox(const std::string& text, double x, double y, bool anchorEnd, bool centred) {
    // Bold sans-serif letters average about 0.62 em; capitals and digits reach 0.75 em up.
    const double width = 0.62 * kMapTextSize * static_cast<double>(characters(text));
    const double left = centred ? x - width / 2 : anchorEnd ? x - width : x;
    return {left, y - 0.78 * kMapTextSize, left + width, y + 0.25 * kMapTextSize};
}

MapMarks placeMapMarks(double width, double height, const MapBox& legend, double scaleWidth,
                       const std::string& scaleText, const std::vector<MapMarker>& markers) {
    std::vector<MapBox> circles;
    for (const MapMarker& marker : markers)
        circles.push_back(markerBox(marker));
    MapMarks marks;
    // Bottom right first (the latitude labels run down the left edge), then bottom left, then
    // top left below the longitude labels: the first corner no marker sits in.
    const double textWidth = mapTextBox(scaleText, 0, 0, false, false).right;
    const double span = std::max(scaleWidth, textWidth);
    const std::array<std::array<double, 2>, 3> corners{{
        {width - kEdge - span, height - kEdge},
        {kEdge + 40, height - kEdge},
        {kEdge + 40, 20 + kScaleHeight + kEdge},
    }};
    double best = std::numeric_limits<double>::max();
    for (const auto& [x, y] : corners) {
        std::vector<MapBox> taken = circles;
        taken.push_back(legend);
        const double clash = conflict(scaleBox(x, y, scaleWidth, scaleText), width, height, taken);
        if (clash < best) {
            best = clash;
            marks.scaleX = x;
            marks.scaleY = y;
        }
        if (clash == 0) break;
    }
    std::vector<MapBox> placed{legend, scaleBox(marks.scaleX, marks.scaleY, scaleWidth, scaleText)};
    for (std::size_t k = 0; k < markers.size(); ++k) {
        const MapMarker& marker = markers[k];
        // In the way of this label: what is placed so far and the other markers.
        std::vector<MapBox> others = placed;
        for (std::size_t j = 0; j < circles.size(); ++j)
            if (j != k) others.push_back(circles[j]);
        const double middle = marker.y + 0.27 * kMapTextSize;
        const std::array<MapLabel, 4> candidates{{
            {marker.x + kLabelGap, middle, "start"},
            {marker.x - kLabelGap, middle, "end"},
            {marker.x, marker.y - kLabelGap - 0.25 * kMapTextSize, "middle"},
            {marker.x, marker.y + kLabelGap + 0.78 * kMapTextSize, "middle"},
        }};
        MapLabel chosen = candidates[0];
        MapBox chosenBox;
        double least = std::numeric_limits<double>::max();
        for (const MapLabel& candidate : candidates) {
            const std::string_view anchor = candidate.anchor;
            const MapBox box = mapTextBox(marker.label, candidate.x, candidate.y, anchor == "end",
                                          anchor == "middle");
            const double clash = conflict(box, width, height, others);
            if (clash < least) {
                least = clash;
                chosen = candidate;
                chosenBox = box;
            }
            if (clash == 0) break;
        }
        marks.labels.push_back(chosen);
        placed.push_back(chosenBox);
    }
    return marks;
}

} // namespace exports

// SPDX-License-Identifier: GPL-2.0-or-later
// The map's marks: the scale bar leaves the corner a marker sits in, and the start and end labels
// stay inside the picture, clear of the legend, the scale bar, the markers and each other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exports/chart_map_marks.h"

namespace {

using exports::MapBox;
using exports::MapMarker;

// The picture is 800 × 400, with the legend box in its top-right corner.
constexpr double kWidth = 800;
constexpr double kHeight = 400;
const MapBox kLegend{642, 8, 792, 140};
constexpr double kScaleWidth = 150;
const std::string kScaleText = "2 km";

// The box of a label's text, anchored at its end or its middle as the anchor says, and at its
// start otherwise.
MapBox labelBox(const MapMarker& marker, const exports::MapLabel& label) {
    const std::string anchor = label.anchor;
    return exports::mapTextBox(marker.label, label.x, label.y, anchor == "end", anchor == "middle");
}

// The square that bounds a marker's circle.
MapBox circle(const MapMarker& marker) {
    return {marker.x - exports::kMarkerRadius, marker.y - exports::kMarkerRadius,
            marker.x + exports::kMarkerRadius, marker.y + exports::kMarkerRadius};
}

TEST(TripsHtmlMarks, LabelsAndScaleBarKeepClear) {
    struct Case {
        const char* what;
        std::vector<MapMarker> markers;
        bool scaleBottomRight;
        const char* startAnchor; // the last marker's label
    } cases[] = {
        {"in the middle", {{300, 200, "End"}, {420, 180, "Start"}}, true, "start"},
        {"start where the scale bar goes",
         {{300, 200, "End"}, {700, 380, "Start"}},
         false,
         "start"},
        {"at the right edge", {{300, 200, "End"}, {795, 250, "Start"}}, true, "end"},
        {"under the legend", {{300, 200, "End"}, {630, 60, "Start"}}, true, nullptr},
        {"start and end together", {{400, 200, "End"}, {403, 203, "Start"}}, true, nullptr},
        {"both bottom corners taken", {{60, 385, "End"}, {700, 385, "Start"}}, false, nullptr},
        {"one spot at the bottom left", {{20, 390, "Start and end"}}, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const exports::MapMarks marks =
            exports::placeMapMarks(kWidth, kHeight, kLegend, kScaleWidth, kScaleText, c.markers);
        ASSERT_EQ(marks.labels.size(), c.markers.size());
        // The scale bar counts as bottom right when its right end lies past the middle and its
        // baseline lies in the lower half.
        EXPECT_EQ(marks.scaleX + kScaleWidth > kWidth / 2 && marks.scaleY > kHeight / 2,
                  c.scaleBottomRight);
        // The scale bar's box is taken as 25 pixels tall, above scaleY.
        const MapBox scale{marks.scaleX, marks.scaleY - 25, marks.scaleX + kScaleWidth,
                           marks.scaleY};
        // The boxes come in this order: legend at 0, scale bar at 1, marker circles from 2, then
        // each label once it has been checked.
        std::vector<MapBox> taken{kLegend, scale};
        for (const MapMarker& marker : c.markers) {
            EXPECT_FALSE(circle(marker).overlaps(scale)) << marker.label;
            taken.push_back(circle(marker));
        }
        for (std::size_t k = 0; k < c.markers.size(); ++k) {
            const MapBox box = labelBox(c.markers[k], marks.labels[k]);
            SCOPED_TRACE(c.markers[k].label);
            EXPECT_GE(box.left, 0);
            EXPECT_LE(box.right, kWidth);
            EXPECT_GE(box.top, 0);
            EXPECT_LE(box.bottom, kHeight);
            // Each label must miss every box taken so far, labels placed before it included; the
            // only exception is its own marker's circle at 2 + k.
            for (std::size_t j = 0; j < taken.size(); ++j)
                if (j != 2 + k) {
                    EXPECT_FALSE(box.overlaps(taken[j])) << "box " << j;
                }
            taken.push_back(box);
        }
        // The anchor is checked only where a case names one.
        if (c.startAnchor) {
            EXPECT_STREQ(marks.labels.back().anchor, c.startAnchor);
        }
    }
}

} // namespace

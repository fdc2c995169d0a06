// SPDX-License-Identifier: GPL-2.0-or-later
// Where the map's marks go: the scale bar in a corner free of the start and end markers, and each
// marker's label beside its marker, inside the picture, clear of the legend, the scale bar and the
// other marker. Boxes are estimated for the larger text of narrow screens, so that they hold at
// every width the page is shown at.
#pragma once

#include <string>
#include <vector>

namespace exports {

struct MapBox {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool overlaps(const MapBox& other) const {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
};

// The font size, in the map's pixels, that the boxes of texts are estimated for (the page's style
// shows map text at 12 px, and at 17 px on narrow screens).
inline constexpr double kMapTextSize = 17;
// A marker's radius with its outline.
inline constexpr double kMarkerRadius = 7;

// The estimated box of `text` with its baseline at `y`, starting at `x` (or ending there when
// `anchorEnd`, or centred when `centred`).
MapBox mapTextBox(const std::string& text, double x, double y, bool anchorEnd, bool centred);

struct MapMarker {
    double x = 0;
    double y = 0;
    std::string label;
};

struct MapLabel {
    double x = 0; // where the text is anchored, and its baseline
    double y = 0;
    const char* anchor = "start"; // "start", "end" or "middle"
};

struct MapMarks {
    double scaleX = 0; // the left end of the scale bar and its baseline
    double scaleY = 0;
    std::vector<MapLabel> labels; // one per marker, in their order
};

// Places the scale bar (`scaleWidth` pixels with its text `scaleText`) and the markers' labels on a
// picture `width` by `height` with the legend at `legend`.
MapMarks placeMapMarks(double width, double height, const MapBox& legend, double scaleWidth,
                       const std::string& scaleText, const std::vector<MapMarker>& markers);

} // namespace exports

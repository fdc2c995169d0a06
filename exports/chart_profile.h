// SPDX-License-Identifier: GPL-2.0-or-later
// The profiles of one trip over one shared time axis: altitude (Altitude and GPS altitude), speed,
// engine speed, the three temperatures and fuel, each an inline SVG with round ticks, axis labels
// and units, collected point by point into pixel columns.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exports/chart_axis.h"
#include "exports/chart_reduce.h"

namespace exports {

// One point record of a trip as the report draws it.
struct TripPoint {
    std::uint32_t epoch = 0; // seconds since 1970 UTC
    float lat = 0;           // degrees
    float lon = 0;
    int altitude = 0;    // Altitude, m
    int altitudeGps = 0; // AltitudeGPS, m
    int speed = 0;       // km/h
    int rpm = 0;         // engine speed, 1/min
    int t1 = 0;          // T1, °C
    int t2 = 0;          // T2, °C
    int tout = 0;        // Tz, the outside temperature, °C
    int fuel = 0;        // %
};

// The lines of the profiles, in the order of TripPoint's values.
enum class ProfileLine : std::size_t { Altitude, AltitudeGps, Speed, Rpm, T1, T2, Tout, Fuel };

inline constexpr double kChartWidth = 800;
inline constexpr double kChartLeft = 56; // room for the value labels
inline constexpr double kChartRight = 12;
inline constexpr std::size_t kChartColumns = 732; // one per pixel of the plot's width

class ProfileCharts {
  public:
    // The time axis runs from `start` to `end`, the trip's first and last point's times.
    ProfileCharts(std::uint32_t start, std::uint32_t end);
    // Points come in time order.
    void add(const TripPoint& point);
    // Names `line` in its chart's legend (T1 and T2 by the channel names of a logger).
    void name(ProfileLine line, std::string label);
    // A dashed level across the chart of `line` (a limit), labelled `label`; the axis reaches it.
    void addLevel(ProfileLine line, double value, std::string label);
    // A shaded band from `start` to `end` on the chart of `line` (a run beyond a limit), with
    // `label` as its tooltip.
    void addBand(ProfileLine line, std::uint32_t start, std::uint32_t end, std::string label);
    // Appends the charts: one <svg class="chart"> each, with a <title> naming `tripName`, ids
    // starting with `id`, times labelled in `zone`.
    void write(std::string& out, const ZoneConverter& zone, std::string_view id,
               std::string_view tripName) const;

  private:
    static constexpr std::size_t kLines = 8;
    std::uint32_t start_;
    std::uint32_t end_;
    TimeColumns time_;
    std::array<ColumnSeries, kLines> lines_;
    std::array<std::string, kLines> names_;
    struct Level {
        std::size_t series;
        double value;
        std::string label;
    };
    struct Band {
        std::size_t series;
        std::uint32_t start, end;
        std::string label;
    };
    std::vector<Level> levels_;
    std::vector<Band> bands_;
    void writeMarks(std::string& out, const std::vector<std::size_t>& series,
                    const ValueAxis& axis) const;
};

// Appends one line's path data ("M x y x y ...") for `vertices` on a plot of `columns` columns
// whose left edge is at `left`, `width` wide, values mapped by `axis` onto `top`..`top+height`.
// Horizontal runs keep only their ends; a piece of one vertex goes to `dots` ("M x yh0"), to be
// drawn as a dot.
void appendLinePath(std::string& out, std::string& dots,
                    const std::vector<ColumnSeries::Vertex>& vertices, std::size_t columns,
                    const ValueAxis& axis, double left, double width, double top, double height);

} // namespace exports

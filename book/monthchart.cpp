// SPDX-License-Identifier: GPL-2.0-or-later
// The chart of hours per month.
#include "book/monthchart.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace book {

namespace {

// A row per month, its label at the left and its bars to the right. Positions across the chart
// are percentages of its width, so that the chart takes the page's width while its text keeps
// its size; down the chart they are pixels.
constexpr double kBarsLeft_pct = 20;
constexpr double kBarsWidth_pct = 76;
constexpr double kAxis_px = 22;
constexpr double kRow_px = 24;
constexpr double kBar_px = 9;

std::string percent(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f%%", value);
    return buffer;
}

std::string pixels(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return buffer;
}

// Hours between gridlines: a round number (a quarter hour at least) so that four span `most`.
double gridStep(double most) {
    double step = 0.25;
    for (const double round : {0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0}) {
        if (4 * step >= most) break;
        step = round;
    }
    while (4 * step < most)
        step *= 2;
    return step;
}

void appendBar(std::string& out, double y, double share, const char* colour,
               const std::string& title) {
    out += "<rect x=\"" + percent(kBarsLeft_pct) + "\" y=\"" + pixels(y) + "\" width=\"" +
           percent(kBarsWidth_pct * share) + "\" height=\"" + pixels(kBar_px) + "\" fill=\"" +
           colour + "\"><title>" + title + "</title></rect>";
}

} // namespace

void appendMonthChart(std::string& out, const std::vector<FlightRow>& flights,
                      records::LocalClock& clock) {
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> months;
    for (const FlightRow& flight : flights) {
        auto& month = months[records::isoTime(flight.start, clock).substr(0, 7)];
        month.first += flight.airTime_s;
        month.second += flight.engineTime_s;
    }
    if (months.empty()) return;
    double most = 0;
    for (const auto& [name, times] : months)
        most = std::max(most, static_cast<double>(std::max(times.first, times.second)) / 3600.0);
    const double step = gridStep(most);
    const double top = 4 * step;
    const double height = kAxis_px + kRow_px * static_cast<double>(months.size()) + 4;
    out += "<h2>Hours per month</h2>\n<p class=\"legend\"><span style=\"color:#2b6cb0\">&#9632;"
           "</span>air time<span style=\"color:#dd8a2b\">&#9632;</span>engine time</p>\n";
    out += "<svg class=\"months\" xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\" height=\"" +
           pixels(height) + "\" style=\"height:" + pixels(height) +
           "px\" role=\"img\" aria-label=\"air and engine hours per month\">";
    for (int k = 0; k <= 4; ++k) {
        const std::string x = percent(kBarsLeft_pct + kBarsWidth_pct * k / 4);
        out += "<line x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + pixels(kAxis_px - 4) + "\" y2=\"" +
               pixels(height) + "\" stroke=\"#ddd\"/><text x=\"" + x +
               "\" y=\"14\" font-size=\"12\" text-anchor=\"" + (k == 4 ? "end" : "middle") + "\">" +
               hoursMinutes(static_cast<std::int64_t>(step * 3600) * k) + "</text>";
    }
    double y = kAxis_px;
    for (const auto& [name, times] : months) {
        appendBar(out, y + 2, static_cast<double>(times.first) / 3600.0 / top, "#2b6cb0",
                  name + " air time " + hoursMinutes(times.first));
        appendBar(out, y + 2 + kBar_px, static_cast<double>(times.second) / 3600.0 / top, "#dd8a2b",
                  name + " engine time " + hoursMinutes(times.second));
        out += "<text x=\"0\" y=\"" + pixels(y + 16) + "\" font-size=\"12\">" + name + "</text>";
        y += kRow_px;
    }
    out += "</svg>\n";
}

} // namespace book

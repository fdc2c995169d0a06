// SPDX-License-Identifier: GPL-2.0-or-later
// The engine's sections of the logbook report.
#include "book/enginereport.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "book/cursor.h"
#include "book/engineview.h"
#include "book/status.h"
#include "exports/chart_axis.h"
#include "exports/chart_profile.h"
#include "exports/html_output.h"

namespace book {

using exports::appendEscaped;

// CSS for the engine sections: dashed limit lines, translucent exceedance bands, right-aligned
// limit labels, trend charts sized to the page, and a colour for each due state, which stateCell's
// class names select.
const char* const kEngineReportStyle = R"(
.level{fill:none;stroke:#b00020;stroke-width:1.2;stroke-dasharray:6 4}
.band{fill:#b00020;fill-opacity:.18}
.ll{font-size:11px;fill:#b00020;text-anchor:end}
svg.trend{width:100%;height:auto;max-width:800px}
.state-ok{color:#2d7a2d}.state-soon{color:#9a6700}.state-due,.state-overdue{color:#b00020;font-weight:600}
)";

namespace {

// Rounds with printf, for example 812.46 with 1 decimal gives "812.5".
std::string number(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// The class is "state-" plus the state's name, which must match one of the style's .state-* rules
// to be coloured.
void stateCell(std::string& out, logbook::DueState state) {
    const std::string name(logbook::dueStateName(state));
    out += "<td class=\"state-" + name + "\">" + name + "</td>";
}

// "Last done" takes each item's newest history entry, so every item passed in needs at least one
// history entry.
void appendMaintenanceTable(std::string& out, const std::vector<ItemStatus>& items) {
    out += "<h2>Maintenance</h2>\n";
    if (items.empty()) {
        out += "<p>No maintenance item is kept (kvbook maintenance add).</p>\n";
        return;
    }
    out += "<div class=\"table\"><table><thead><tr><th>Logger</th><th>Item</th><th>State</th>"
           "<th>Due at</th><th>Remaining</th><th>Last done</th></tr></thead><tbody>\n";
    for (const ItemStatus& item : items) {
        out += "<tr><td>";
        appendEscaped(out, item.device);
        out += "</td><td>";
        appendEscaped(out, item.name);
        out += "</td>";
        stateCell(out, item.status.state);
        out += "<td>" + dueText(item.status.first) + "</td><td>" +
               remainingText(item.status.first) + "</td><td>";
        appendEscaped(out, item.history.back().date + " at " +
                               number(item.history.back().hours, 1) + " h");
        out += "</td></tr>\n";
    }
    out += "</tbody></table></div>\n";
}

// One chart of a trend: a dot per flight with a snapshot, joined in time order, and the limits.
void appendTrendChart(std::string& out, const std::string& title,
                      const std::vector<std::pair<std::uint32_t, double>>& points,
                      const std::vector<std::pair<double, std::string>>& levels) {
    // points must not be empty. The value range also covers the limit levels, so every dashed line
    // lands inside the chart. span is at least 1 s, so a single flight does not divide by zero and
    // sits at the left edge. For example, flights at 1000 and 4600 give a span of 3600, and one at
    // 2800 sits at x = 56 + 1800/3600 × 720 = 416.
    constexpr double kLeft = 56, kTop = 30, kWidth = 720, kHeight = 110;
    double low = points.front().second;
    double high = low;
    for (const auto& [time, value] : points) {
        low = std::min(low, value);
        high = std::max(high, value);
    }
    for (const auto& [value, label] : levels) {
        low = std::min(low, value);
        high = std::max(high, value);
    }
    const exports::ValueAxis axis = exports::roundAxis(low, high, 3, 1);
    const double first = points.front().first;
    const double span = std::max(1.0, points.back().first - first);
    const auto x = [&](std::uint32_t t) { return kLeft + (t - first) / span * kWidth; };
    const auto y = [&](double v) {
        return kTop + (axis.high - v) / (axis.high - axis.low) * kHeight;
    };
    out += "<svg class=\"trend chart\" viewBox=\"0 0 800 170\" role=\"img\"><title>";
    appendEscaped(out, title);
    out += "</title><text class=\"ct\" x=\"56\" y=\"20\">";
    appendEscaped(out, title);
    out += "</text>";
    // Adding half a step to the bound keeps the top grid line even when adding up the steps leaves
    // v slightly above axis.high.
    for (double v = axis.low; v <= axis.high + axis.step / 2; v += axis.step) {
        out += "<path class=\"grid\" d=\"M56 ";
        out += number(y(v), 1);
        out += "H776\"/><text class=\"yl\" x=\"50\" y=\"";
        out += number(y(v) + 4, 1);
        out += "\">";
        out += number(v, 0);
        out += "</text>";
    }
    for (const auto& [value, label] : levels) {
        out += "<path class=\"level\" d=\"M56 ";
        out += number(y(value), 1);
        out += "H776\"/><text class=\"ll\" x=\"772\" y=\"";
        out += number(y(value) - 3, 1);
        out += "\">";
        appendEscaped(out, label);
        out += "</text>";
    }
    // Draws the same points twice. In "line", only the first point has M, so SVG joins the rest
    // with lines. In "dots", each point starts with M and gets a zero-length h0 segment, leaving a
    // separate mark per flight.
    for (const char* kind : {"line", "dots"}) {
        out += "<path class=\"";
        out += kind;
        out += "\" stroke=\"#2f6fd0\" d=\"";
        bool opening = true;
        for (const auto& [time, value] : points) {
            out += opening || kind[0] == 'd' ? "M" : " ";
            out += number(x(time), 1);
            out += ' ';
            out += number(y(value), 1);
            if (kind[0] == 'd') out += "h0";
            opening = false;
        }
        out += "\"/>";
    }
    out += "</svg>\n";
}

// The limits valid at the flight's start as lines, its exceedances as bands, the channels' names.
void markLimits(exports::ProfileCharts& charts, Database& db, const FlightRow& flight) {
    // lines is indexed both by position in kParameters and by a parameter's own value, so both are
    // taken in the order Rpm, T1, T2, Fuel. Limits are the ones valid at the flight's start.
    const EngineSettings settings = engineSettings(db, flight.logger);
    charts.name(exports::ProfileLine::T1, settings.t1Name);
    charts.name(exports::ProfileLine::T2, settings.t2Name);
    const std::vector<logbook::Limit> limits = loadLimits(db, flight.logger);
    const exports::ProfileLine lines[] = {exports::ProfileLine::Rpm, exports::ProfileLine::T1,
                                          exports::ProfileLine::T2, exports::ProfileLine::Fuel};
    for (std::size_t k = 0; k < logbook::kParameters.size(); ++k) {
        const logbook::Limit* limit =
            logbook::limitAt(limits, logbook::kParameters[k], flight.start);
        if (!limit) continue;
        const std::string name = parameterLabel(settings, logbook::kParameters[k]);
        if (limit->max)
            charts.addLevel(lines[k], *limit->max, name + " max " + number(*limit->max, 0));
        if (limit->min)
            charts.addLevel(lines[k], *limit->min, name + " min " + number(*limit->min, 0));
    }
    // end + 1 widens the range by one second, so an exceedance starting in the flight's last
    // second is included. The 64-bit sum cannot overflow at the top of the 32-bit time.
    for (const ExceedanceRow& row :
         listExceedances(db, flight.logger, flight.start, std::int64_t{flight.end} + 1)) {
        const logbook::Exceedance& e = row.exceedance;
        charts.addBand(lines[static_cast<std::size_t>(e.parameter)], e.start,
                       e.start + e.duration_s,
                       parameterLabel(settings, e.parameter) + (e.above ? " above " : " below ") +
                           number(e.limit, 0) + " for " + std::to_string(e.duration_s) +
                           " s, peak " + number(e.peak, 0));
    }
}

} // namespace

// One item per logger, named by the logger's name or its device ID when the name is empty,
// followed by the pilot's lines, the overall verdict and the maintenance table for all loggers.
void appendStatus(std::string& out, Database& db, std::int64_t now) {
    const StatusReport report = bookStatus(db, now);
    out += "<h2>Status</h2>\n<ul>";
    for (const LoggerStatus& logger : report.loggers) {
        out += "<li>";
        appendEscaped(out, logger.name.empty() ? logger.device : logger.name);
        out += ": engine " + number(logger.engineHours, 1) + " h";
        for (const ItemStatus& item : logger.maintenance) {
            out += "; <span class=\"state-" + std::string(dueStateName(item.status.state)) + "\">";
            appendEscaped(out, item.name + " " + std::string(dueStateName(item.status.state)) +
                                   " (" + remainingText(item.status.first) + ")");
            out += "</span>";
        }
        out += "; " + std::to_string(logger.exceedances.size()) +
               " exceedances in the last 30 days</li>";
    }
    for (const PilotLine& line : report.pilot) {
        out += "<li>";
        appendEscaped(out, line.what + ": " + line.state);
        out += "</li>";
    }
    out += "</ul>\n<p>";
    out += report.needsAttention ? "Something needs attention." : "Nothing needs attention.";
    out += "</p>\n";
    appendMaintenanceTable(out, maintenanceStatus(db, std::nullopt, now));
}

// Only flights with a cruise snapshot are kept, grouped by logger in ascending logger number; each
// group keeps the order listEngineRows gave. Without any snapshot, nothing is added, not even the
// heading.
void appendTrend(std::string& out, Database& db, const FlightFilter& filter) {
    std::map<std::int64_t, std::vector<EngineRow>> byLogger;
    for (EngineRow& row : listEngineRows(db, filter))
        if (row.cruise) byLogger[row.logger].push_back(std::move(row));
    if (byLogger.empty()) return;
    out += "<h2>Cruise trend</h2>\n<p>Each flight's cruise snapshot: the medians over its "
           "longest steady stretch in the air. Limits dashed.</p>\n";
    for (const auto& [logger, rows] : byLogger) {
        const EngineSettings settings = engineSettings(db, logger);
        const std::vector<logbook::Limit> limits = loadLimits(db, logger);
        // Three charts per logger: RPM, T1 and T2. Fuel has no cruise trend.
        for (const logbook::Parameter parameter :
             {logbook::Parameter::Rpm, logbook::Parameter::T1, logbook::Parameter::T2}) {
            std::vector<std::pair<std::uint32_t, double>> points;
            for (const EngineRow& row : rows)
                points.emplace_back(row.start,
                                    parameter == logbook::Parameter::Rpm  ? row.cruise->rpm
                                    : parameter == logbook::Parameter::T1 ? row.cruise->t1
                                                                          : row.cruise->t2);
            std::vector<std::pair<double, std::string>> levels;
            // The limits drawn are the ones valid at the logger's last charted flight.
            if (const logbook::Limit* limit =
                    logbook::limitAt(limits, parameter, rows.back().start)) {
                if (limit->max) levels.emplace_back(*limit->max, "max " + number(*limit->max, 0));
                // The caution line is drawn only without a max, or when it lies more than 15% of
                // the max below it. For example, with max 2700, caution 2500 (200 below, under
                // 405) is left out, and caution 2200 (500 below) is drawn.
                if (limit->cautionAbove &&
                    (!limit->max || *limit->max - *limit->cautionAbove > 0.15 * *limit->max))
                    levels.emplace_back(*limit->cautionAbove,
                                        "caution " + number(*limit->cautionAbove, 0));
            }
            appendTrendChart(out,
                             rows.front().device + " cruise " + parameterLabel(settings, parameter),
                             points, levels);
        }
    }
}

// Reads each record of the flight in turn through the cursor into the profile charts, then adds
// limits and bands, then writes them with times shown in UTC or local time as asked.
void appendProfiles(std::string& out, Book& book, const FlightRow& flight, bool utc) {
    exports::ProfileCharts charts(flight.start, flight.end);
    RecordCursor cursor(book, flight.logger, flight.start, flight.end);
    while (const std::uint8_t* record = cursor.next()) {
        const records::KVdata p = records::decodeRecord(record);
        charts.add({records::recordTime(record), p.lat, p.lon, p.Altitude, p.AltitudeGPS, p.speed,
                    p.RPM, p.T1, p.T2, p.Tz, p.Fuel});
    }
    markLimits(charts, book.db(), flight);
    records::LocalClock clock(utc);
    const exports::ZoneConverter zone = [&clock](std::uint32_t epoch, std::tm& tm) {
        const records::LocalTime t = clock.at(epoch);
        // A day of 0 means the clock could not place the time; returning false tells the chart
        // there is no calendar time for it. The tm fields follow C's offsets: years from 1900 and
        // months from 0.
        if (t.day == 0) return false;
        tm = {};
        tm.tm_year = t.year - 1900;
        tm.tm_mon = t.month - 1;
        tm.tm_mday = t.day;
        tm.tm_hour = t.hour;
        tm.tm_min = t.minute;
        tm.tm_sec = t.second;
        return true;
    };
    out += "<div class=\"profiles\">";
    charts.write(out, zone, "flight-" + std::to_string(flight.number) + "-profile",
                 "flight " + std::to_string(flight.number));
    out += "</div>";
}

} // namespace book

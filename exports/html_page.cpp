// SPDX-License-Identifier: GPL-2.0-or-later
// The report page's head, style sheet, table of trips and end.
#include "exports/html_page.h"

#include <cstdio>

#include "records/time.h"

namespace exports {

namespace {

// Colours as variables so that dark mode and print only swap the palette; nothing is loaded from
// anywhere else (system fonts only).
constexpr const char* kStyle =
    R"(:root{color-scheme:light dark;--bg:#fff;--fg:#1d2330;--muted:#5d6675;--grid:#dde2ea;--axis:#8a93a2;--mapbg:#f2f4f7;--panel:#fff;--rule:#e2e6ec;--link:#1f5fbf}
@media (prefers-color-scheme:dark){:root{--bg:#15181d;--fg:#e3e7ed;--muted:#9aa3b1;--grid:#2c323c;--axis:#6b7585;--mapbg:#1c2129;--panel:#20252d;--rule:#2d333d;--link:#8ab4f8}}
*{box-sizing:border-box}
body{margin:0 auto;max-width:74rem;padding:1rem .75rem;font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;background:var(--bg);color:var(--fg)}
a{color:var(--link)}
h1{font-size:1.5rem;margin:.2rem 0}
h2{font-size:1.2rem;margin:2.2rem 0 .3rem;padding-top:.6rem;border-top:1px solid var(--rule)}
.note,.files{color:var(--muted);margin:.2rem 0}
.table{overflow-x:auto;background:linear-gradient(to left,transparent,var(--bg) 1.5rem) right/3rem 100% no-repeat local,radial-gradient(farthest-side at 100% 50%,rgba(0,0,0,.28),transparent) right/.9rem 100% no-repeat scroll}
th:first-child,td:first-child{position:sticky;left:0;background:var(--bg);box-shadow:1px 0 0 var(--rule)}
table{border-collapse:collapse;font-size:.85rem;white-space:nowrap;font-variant-numeric:tabular-nums}
th,td{padding:.3rem .45rem;border-bottom:1px solid var(--rule);text-align:right}
th{font-weight:600;color:var(--muted);vertical-align:bottom}
th span{display:block;font-weight:400;font-size:.8rem}
th:first-child,td:first-child,th:last-child,td:last-child{text-align:left}
svg{display:block;width:100%;height:auto;margin:.6rem 0}
svg text{font-size:12px;font-family:system-ui,sans-serif;fill:var(--fg)}
.map{max-height:80vh}
.map-bg{fill:var(--mapbg)}
.grid{stroke:var(--grid);stroke-width:1;fill:none}
.axis{stroke:var(--axis);stroke-width:1;fill:none}
.line{fill:none;stroke-width:1.6;stroke-linejoin:round;stroke-linecap:round}
.thin{stroke-width:1;opacity:.8}
.dots{fill:none;stroke-width:5;stroke-linecap:round}
.track{fill:none;stroke-width:3;stroke-linejoin:round;stroke-linecap:round}
.glabel{fill:var(--muted);font-size:11px}
.yl{text-anchor:end;fill:var(--muted)}
.xl,.xt{text-anchor:middle;fill:var(--muted)}
.xl{dominant-baseline:hanging}
.ct{font-weight:600}
.start{fill:#1a9850;stroke:var(--bg);stroke-width:2}
.end{fill:#d7301f;stroke:var(--bg);stroke-width:2}
.mlabel{font-weight:600;paint-order:stroke;stroke:var(--mapbg);stroke-width:3px}
.legend-bg{fill:var(--panel);fill-opacity:.9;stroke:var(--rule)}
.scale path{stroke:var(--fg);stroke-width:2;fill:none}
@media (max-width:40rem){.chart text{font-size:19px}.map text{font-size:17px}.xt{display:none}
.yl:nth-of-type(2n){display:none}}
footer{margin:2rem 0 1rem;color:var(--muted);font-size:.85rem}
@media print{:root{--bg:#fff;--fg:#000;--muted:#444;--grid:#ddd;--axis:#888;--mapbg:#f4f4f4;--panel:#fff;--rule:#ccc;--link:#000}
body{max-width:none;padding:0;font-size:10pt}a{text-decoration:none}
section{break-before:page}svg{break-inside:avoid}.map{max-height:none}}
)";

} // namespace

// The same text that appendPageHead embeds in the page's style element; it is a string literal, so
// the pointer stays valid for the whole run.
const char* reportStyle() {
    return kStyle;
}

namespace {

// Writes the last two decimal digits of `value`, so it suits only 0 to 99 (minutes, seconds, hours
// of the day, months, days), where it gives the leading zero: 7 becomes "07".
void appendTwo(std::string& out, int value) {
    out += static_cast<char>('0' + (value / 10) % 10);
    out += static_cast<char>('0' + value % 10);
}

// Hours are not wrapped into days and negative spans count as zero. For 3725 s: 3725 / 3600 = 1,
// 3725 / 60 % 60 = 2, 3725 % 60 = 5, so "1:02:05".
std::string duration(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    std::string text = std::to_string(seconds / 3600) + ":";
    appendTwo(text, static_cast<int>(seconds / 60 % 60));
    text += ':';
    appendTwo(text, static_cast<int>(seconds % 60));
    return text;
}

// The text goes in as it is, so it must already be valid HTML; the callers here pass only numbers
// and fixed separators.
void cell(std::string& out, const std::string& text) {
    out += "<td>" + text + "</td>";
}

// The unit doubles as the separator in range cells. With appendNumber dropping trailing zeros,
// 12.50 with 2 decimals gives "12.5".
std::string number(double value, int decimals, const char* unit) {
    std::string text;
    appendNumber(text, value, decimals);
    return text + unit;
}

// A time cell, to the minute; the date is left out when it is that of `sameDayAs` (the trip's
// start).
std::string appendTimeCell(std::string& out, std::uint32_t epoch, const HtmlReportOptions& options,
                           const std::string& sameDayAs = {}) {
    // `shown` is "YYYY-MM-DD HH:MM:SS"; its first 11 characters are the date and the space. An
    // empty `sameDayAs` (the start cell) never matches. When the zone cannot convert, `shown` is
    // empty, the cell stays empty, and the substrings stay in range.
    std::string iso;
    const std::string shown = zoneTime(epoch, options.zone, &iso, options.utc);
    const bool sameDay = shown.size() > 11 && shown.compare(0, 11, sameDayAs, 0, 11) == 0;
    // Minutes are enough in the table; the section's heading and the datetime keep the seconds.
    const std::string minutes = shown.substr(0, 16);
    // Start "2025-06-14 08:10:00" and end "2025-06-14 09:45:30" give an end cell of just "09:45",
    // while the datetime attribute keeps the full ISO time.
    out += "<td><time datetime=\"" + iso + "\">" + (sameDay ? minutes.substr(11) : minutes) +
           "</time></td>";
    // The full text is returned so that appendRow can pass the start to the end cell as
    // `sameDayAs`.
    return shown;
}

// Links are separated by single spaces. The href is percent-encoded, and the format is escaped as
// the link's text. A trip with no exports adds nothing.
void appendExportLinks(std::string& out, const HtmlTrip& trip) {
    bool first = true;
    for (const HtmlExportLink& link : trip.exports) {
        if (!first) out += ' ';
        first = false;
        out += "<a href=\"";
        appendHrefPath(out, link.path);
        out += "\">";
        appendEscaped(out, link.format);
        out += "</a>";
    }
}

// The cells must stay in the order of appendTripTable's 14 headings. The first cell links to
// "#trip-N", the id that appendSectionHead gives the trip's section.
void appendRow(std::string& out, const HtmlTrip& trip, const HtmlReportOptions& options) {
    const records::TripFigures& f = trip.figures;
    out += "<tr><td><a href=\"#" + tripId(trip) + "\">" + std::to_string(trip.number) + "</a></td>";
    // The start is converted first because its text decides whether the end cell can leave its
    // date out.
    const std::string start = appendTimeCell(out, f.start_epoch, options);
    appendTimeCell(out, f.end_epoch, options, start);
    cell(out, duration(f.duration_s));
    // Metres to kilometres: 12345 m gives "12.35".
    cell(out, number(f.distance_m / 1000, 2, ""));
    cell(out, duration(f.moving_time_s));
    cell(out, number(f.max_speed_kmh, 0, ""));
    cell(out, number(f.avg_speed_kmh, 1, ""));
    // The minimum carries an en dash as its unit, so 120 and 845 give "120–845".
    cell(out, number(f.min_altitude_m, 0, "\u2013") + number(f.max_altitude_m, 0, ""));
    cell(out, number(f.climb_m, 0, ""));
    cell(out, number(f.descent_m, 0, ""));
    cell(out, number(f.max_rpm, 0, ""));
    // Thin spaces around an arrow: 80 and 55 give "80 → 55".
    cell(out, number(f.fuel_start_pct, 0, "\u2009\u2192\u2009") + number(f.fuel_end_pct, 0, ""));
    out += "<td>";
    appendExportLinks(out, trip);
    out += "</td></tr>\n";
}

} // namespace

std::string tripName(const HtmlTrip& trip) {
    return "Trip " + std::to_string(trip.number);
}

// This id has to match the anchor in appendRow's first cell, the section id, and the map id that
// endTrip derives from it.
std::string tripId(const HtmlTrip& trip) {
    return "trip-" + std::to_string(trip.number);
}

// Both texts are empty when no converter is set or it refuses the epoch. The plain text comes from
// the broken-down fields, with tm_year counted from 1900 and tm_mon from 0.
std::string zoneTime(std::uint32_t epoch, const ZoneConverter& zone, std::string* iso, bool utc) {
    std::tm t{};
    if (!zone || !zone(epoch, t)) {
        if (iso != nullptr) iso->clear();
        return {};
    }
    std::string text = std::to_string(t.tm_year + 1900) + "-";
    appendTwo(text, t.tm_mon + 1);
    text += '-';
    appendTwo(text, t.tm_mday);
    text += ' ';
    appendTwo(text, t.tm_hour);
    text += ':';
    appendTwo(text, t.tm_min);
    text += ':';
    appendTwo(text, t.tm_sec);
    // The ISO form comes from the same fields, with the zone's offset for this epoch. formatIso
    // returns the end of what it wrote in the buffer, and that end bounds the string.
    if (iso != nullptr) {
        const records::LocalTime shown{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                                       t.tm_hour,        t.tm_min,     t.tm_sec};
        char isoText[64];
        *iso = std::string(
            isoText, records::formatIso(isoText, shown, records::utcOffset(epoch, shown), utc));
    }
    return text;
}

// The style sheet is written inline, so the page needs no other file to look right.
void appendPageHead(std::string& out, const std::vector<HtmlTrip>& trips,
                    const HtmlReportOptions& options) {
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>Trips</title>\n<style>\n";
    out += kStyle;
    out += "</style>\n</head>\n<body>\n<header>\n<h1>Trips</h1>\n<p class=\"note\">";
    // "1 trip" for one; any other count, zero included, takes the plural.
    out += trips.size() == 1 ? "1 trip" : std::to_string(trips.size()) + " trips";
    // Each trip's heading gives its own offset: one report may hold summer and winter trips.
    if (!trips.empty()) {
        // The zone name is left out when there are no trips, since no time is shown then.
        out += "; times in ";
        appendEscaped(out, options.zoneName);
    }
    out += "</p>\n</header>\n";
}

void appendTripTable(std::string& out, const std::vector<HtmlTrip>& trips,
                     const HtmlReportOptions& options) {
    // With no trips, a sentence stands in place of the table, and no empty table is written.
    if (trips.empty()) {
        out += "<p>No trips were found.</p>\n";
        return;
    }
    // Units go in the headings, so the columns stay narrow enough for a laptop's width.
    out += "<div class=\"table\">\n<table>\n<thead><tr><th>Trip</th><th>Start</th><th>End</th>"
           "<th>Duration<span>h:mm:ss</span></th><th>Distance<span>km</span></th>"
           "<th>Moving<span>h:mm:ss</span></th><th>Max speed<span>km/h</span></th>"
           "<th>Avg speed<span>km/h</span></th><th>Altitude<span>m</span></th>"
           "<th>Climb<span>m</span></th><th>Descent<span>m</span></th>"
           "<th>Max RPM<span>1/min</span></th><th>Fuel<span>%</span></th><th>Files</th></tr>"
           "</thead>\n<tbody>\n";
    for (const HtmlTrip& trip : trips)
        appendRow(out, trip, options);
    out += "</tbody>\n</table>\n</div>\n";
}

// The heading shows the start to the second. The zone is converted a second time only to label the
// offset, which is left out when the zone cannot convert the epoch.
void appendSectionHead(std::string& out, const HtmlTrip& trip, const HtmlReportOptions& options) {
    std::string iso;
    const std::uint32_t epoch = trip.figures.start_epoch;
    const std::string start = zoneTime(epoch, options.zone, &iso, options.utc);
    out += "<section id=\"" + tripId(trip) + "\">\n<h2>" + tripName(trip) + ": <time datetime=\"" +
           iso + "\">" + start + "</time>";
    std::tm t{};
    if (options.zone && options.zone(epoch, t))
        out += " (" + utcOffsetLabel(utcOffsetSeconds(epoch, t)) + ")";
    out += "</h2>\n<p class=\"files\">";
    // The stem is escaped, and the colon appears only when links follow it.
    appendEscaped(out, trip.stem);
    if (!trip.exports.empty()) out += ": ";
    appendExportLinks(out, trip);
    // The section stays open here: endTrip adds the map and profiles and then closes it.
    out += "</p>\n";
}

// The generator's name is escaped, and the page ends here.
void appendPageEnd(std::string& out, const HtmlReportOptions& options) {
    out += "<footer>Written by ";
    appendEscaped(out, options.generator);
    out += ". Maps: Web Mercator; the track is coloured by speed.</footer>\n</body>\n</html>\n";
}

} // namespace exports

// SPDX-License-Identifier: GPL-2.0-or-later
// The printable EASA logbook pages.
#include "logbook/easa_pages.h"

#include "exports/html_output.h"

#include <algorithm>
#include <cstdio>

#include "logbook/logbookfiles.h"

namespace logbook {

std::vector<EasaPage> easaPageTotals(std::span<const EasaFigures> flights, int rowsPerPage,
                                     const EasaFigures& broughtForward) {
    // A rowsPerPage below 1 is taken as 1. The do-while always yields at least one page: with no
    // flights it is a single page of count 0 whose totals equal broughtForward.
    const std::size_t rows = static_cast<std::size_t>(std::max(rowsPerPage, 1));
    std::vector<EasaPage> pages;
    EasaFigures carried = broughtForward;
    std::size_t first = 0;
    do {
        EasaPage page;
        page.first = first;
        // No wraparound can occur: first stays below the size after the first pass, and on that
        // pass it is 0. For example, 25 flights at 10 rows give pages starting at 0, 10 and 20,
        // with counts 10, 10 and 5.
        page.count = std::min(rows, flights.size() - first);
        for (std::size_t k = first; k < first + page.count; ++k)
            page.page += flights[k];
        // Each page's previous is the running total of the page before, or broughtForward on the
        // first page; running adds this page's sum to it and is carried on to the next page.
        page.previous = carried;
        page.running = carried;
        page.running += page.page;
        carried = page.running;
        pages.push_back(page);
        first += page.count;
    } while (first < flights.size());
    return pages;
}

namespace {

// The export library's one HTML escaping, as every page of the project.
using exports::appendEscaped;

// Widths in millimetres of the 24 columns on the 277 mm of an A4 landscape sheet's width within
// its margins; the remarks take what is left.
constexpr int kWidths_mm[] = {16, 16, 9,  16, 9,  17, 15, 11, 10, 10, 11, 14,
                              7,  7,  10, 10, 11, 10, 10, 10, 9,  8,  9,  22};

// The columns of figures: right-aligned and never wrapped.
bool numeric(std::size_t column) {
    // Columns 7–10 are single-pilot, multi-pilot and total times, 12–19 are landings and the
    // condition and function times, and 22 is the FSTD total. Column 11, the PIC name, and 20–21,
    // FSTD date and type, are text.
    return (column >= 7 && column <= 10) || (column >= 12 && column <= 19) || column == 22;
}

constexpr const char* kHead = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<title>Pilot logbook</title>
<style>
@page{size:A4 landscape;margin:10mm}
*{box-sizing:border-box}
body{margin:0;font:6.5pt/1.25 "DejaVu Sans",Arial,sans-serif;color:#000;background:#fff}
.page{width:277mm;break-after:page;page-break-after:always}
.page:last-of-type{break-after:auto;page-break-after:auto}
header{display:flex;justify-content:space-between;font-size:8pt;margin-bottom:2mm}
table{width:277mm;border-collapse:collapse;table-layout:fixed}
th,td{border:.25mm solid #000;padding:0 .8mm;overflow:hidden;vertical-align:middle}
th{font-weight:600;text-align:center;font-size:6pt;line-height:1.1;padding:.5mm .5mm}
td.n{text-align:right;white-space:nowrap}
td.d{white-space:nowrap}
tfoot td{font-weight:700;white-space:nowrap}
@media screen{body{padding:1em}.page{margin:0 auto 2em}}
</style></head><body>
)";

// Two header rows whose spans cover the 24 columns: the grouped headings span 2, 2, 2, 2, 2, 2, 4
// and 3 columns above their sub-headings.
void appendHeader(std::string& out) {
    out +=
        "<thead><tr><th rowspan=\"2\">1 Date</th><th colspan=\"2\">2 Departure</th>"
        "<th colspan=\"2\">3 Arrival</th><th colspan=\"2\">4 Aircraft</th>"
        "<th colspan=\"2\">5 Single-pilot time</th><th rowspan=\"2\">6 Multi-pilot time</th>"
        "<th rowspan=\"2\">7 Total time of flight</th><th rowspan=\"2\">8 Name PIC</th>"
        "<th colspan=\"2\">9 Landings</th><th colspan=\"2\">10 Operational condition time</th>"
        "<th colspan=\"4\">11 Pilot function time</th><th colspan=\"3\">12 FSTD session</th>"
        "<th rowspan=\"2\">13 Remarks and endorsements</th></tr>\n<tr><th>Place</th>"
        "<th>Time</th><th>Place</th><th>Time</th><th>Make, model, variant</th>"
        "<th>Regis&shy;tration</th><th>SE</th><th>ME</th><th>Day</th><th>Night</th><th>Night</th>"
        "<th>IFR</th><th>PIC</th><th>Co-pilot</th><th>Dual</th><th>Instructor</th>"
        "<th>Date</th><th>Type</th><th>Total time</th></tr></thead>\n";
}

// `style` is inserted raw into the tr tag, so it must start with a space; only the field text is
// escaped. Column 0 holds the date and gets the no-wrap class.
void appendRow(std::string& out, const std::vector<std::string>& fields, const char* style) {
    out += "<tr";
    out += style;
    out += ">";
    for (std::size_t k = 0; k < fields.size(); ++k) {
        out += k == 0 ? "<td class=\"d\">" : numeric(k) ? "<td class=\"n\">" : "<td>";
        appendEscaped(out, fields[k]);
        out += "</td>";
    }
    out += "</tr>\n";
}

// The first seven fields of easaTotalsRow are replaced by a single cell spanning seven columns
// that holds the label, so the figures from column 7 on line up with the flight rows above.
void appendTotals(std::string& out, const char* label, const EasaFigures& figures,
                  const char* style) {
    std::vector<std::string> fields = easaTotalsRow(label, figures);
    out += "<tr";
    out += style;
    out += "><td colspan=\"7\">";
    appendEscaped(out, label);
    out += "</td>";
    for (std::size_t k = 7; k < fields.size(); ++k) {
        out += numeric(k) ? "<td class=\"n\">" : "<td>";
        appendEscaped(out, fields[k]);
        out += "</td>";
    }
    out += "</tr>\n";
}

} // namespace

std::string easaPagesHtml(std::span<const LogbookEntry> entries, const EasaPagesOptions& options) {
    // `printed` and `figures` are filled together, so index k of one matches index k of the other.
    // A page's first and count then index both, and the pointers refer into `entries` for the
    // length of this call.
    std::vector<const LogbookEntry*> printed;
    std::vector<EasaFigures> figures;
    for (const LogbookEntry& entry : entries) {
        if (!inPilotLogbook(entry)) continue;
        printed.push_back(&entry);
        figures.push_back(easaFigures(entry));
    }
    // The clamped value is used both to split pages and to print rows, so blank rows fill exactly
    // up to the page size.
    const int rows = std::clamp(options.rowsPerPage, kEasaRowsPerPageMin, kEasaRowsPerPageMax);
    const std::vector<EasaPage> pages = easaPageTotals(figures, rows, options.broughtForward);
    // Rows shrink as more are asked for, so that a page's rows and totals fill one sheet.
    char rowStyle[64];
    // The row height is 130 mm shared among the rows, capped at 9 mm: 10 rows give 13, which
    // becomes 9 mm, and 20 rows give 6.5 mm.
    std::snprintf(rowStyle, sizeof rowStyle, " style=\"height:%.1fmm\"",
                  std::min(9.0, 130.0 / rows));
    std::string out = kHead;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const EasaPage& page = pages[p];
        out += "<section class=\"page\"><header><span>Pilot logbook";
        if (!options.holder.empty()) {
            out += " of ";
            appendEscaped(out, options.holder);
        }
        out += " &middot; dates and times in UTC";
        // The note appears on the first page only.
        if (p == 0 && !options.carriedNote.empty()) {
            out += " &middot; ";
            appendEscaped(out, options.carriedNote);
        }
        out += "</span><span>Page " + std::to_string(p + 1) + " of " +
               std::to_string(pages.size()) + "</span></header>\n<table><colgroup>";
        for (const int width : kWidths_mm)
            out += "<col style=\"width:" + std::to_string(width) + "mm\">";
        out += "</colgroup>\n";
        appendHeader(out);
        out += "<tbody>\n";
        // Every page prints the full count of rows. Rows past page.count are blank, with one empty
        // field per column, so every sheet has the same layout.
        for (std::size_t k = 0; k < static_cast<std::size_t>(rows); ++k)
            appendRow(out,
                      k < page.count ? easaRow(*printed[page.first + k])
                                     : std::vector<std::string>(easaColumns().size()),
                      rowStyle);
        out += "</tbody><tfoot>\n";
        // All three totals rows use the body rows' height: this page's sum, the sum of everything
        // before this page including the brought-forward figures, and their total.
        appendTotals(out, "Total this page", page.page, rowStyle);
        appendTotals(out, "Total from previous pages", page.previous, rowStyle);
        appendTotals(out, "Total time", page.running, rowStyle);
        out += "</tfoot></table>\n";
        out += "</section>\n";
    }
    out += "</body></html>\n";
    return out;
}

} // namespace logbook

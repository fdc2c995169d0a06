// SPDX-License-Identifier: GPL-2.0-or-later
// The EASA logbook as printable pages: one HTML file with an A4 landscape print stylesheet, a
// fixed number of rows per page, and under each page its totals, the totals brought forward and
// the running totals, as a paper logbook carries them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "logbook/easa.h"
#include "logbook/logbookentry.h"

namespace logbook {

// The rows per page that `kvbook report --layout easa --rows-per-page` takes (each page's rows
// and totals fit one A4 landscape sheet), and its default.
inline constexpr int kEasaRowsPerPageMin = 5;
inline constexpr int kEasaRowsPerPageMax = 25;
inline constexpr int kEasaRowsPerPageDefault = 14;

// One printed page: which flights it holds and its three totals rows.
struct EasaPage {
    std::size_t first = 0; // index of its first flight among the flights printed
    std::size_t count = 0; // how many (the last page may hold fewer than the rows per page)
    EasaFigures page;      // the sums of its flights
    EasaFigures previous;  // brought forward: the pages before and the totals carried in
    EasaFigures running;   // previous + page
};

// Splits `count` flights with these figures into pages of `rowsPerPage` (at least 1), carrying
// `broughtForward` in before the first page. No flight gives one page without rows.
std::vector<EasaPage> easaPageTotals(std::span<const EasaFigures> flights, int rowsPerPage,
                                     const EasaFigures& broughtForward);

struct EasaPagesOptions {
    int rowsPerPage = kEasaRowsPerPageDefault;
    // What the first page brings forward: a paper logbook's totals, the flights before the range.
    EasaFigures broughtForward;
    std::string holder;      // the logbook holder's name for the page heading; may be empty
    std::string carriedNote; // says where the brought-forward totals come from; may be empty
};

// The pages of the passengers'-flights-free `entries` as one HTML document (UTF-8, no outside
// files). Times and dates in UTC, as in the EASA CSV.
std::string easaPagesHtml(std::span<const LogbookEntry> entries, const EasaPagesOptions& options);

} // namespace logbook

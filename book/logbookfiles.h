// SPDX-License-Identifier: GPL-2.0-or-later
// The book's flights as the logbook files take them (logbook/logbookentry.h), and the files
// written to standard output or to a file: flights --as and report --layout easa.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "book/logbook.h"
#include "book/placeidents.h"
#include "logbook/logbookentry.h"

namespace book {

// The entries of `flights` (their `idents` in the same order).
std::vector<logbook::LogbookEntry> logbookEntries(Database& db,
                                                  const std::vector<FlightRow>& flights,
                                                  const std::vector<FlightIdents>& idents);

// The formats of flights --as, and the file of one.
inline constexpr const char* kLogbookFormats[] = {"foreflight", "myflightbook", "easa"};
std::string logbookFile(const std::string& format,
                        const std::vector<logbook::LogbookEntry>& entries);

// Writes `text` to `path` (safely: all or nothing), or to `out` when `path` is empty. Returns the
// exit status: 0, or 1 after one line on `err`.
int deliver(const std::string& text, const std::string& path, std::FILE* out, std::FILE* err);

} // namespace book

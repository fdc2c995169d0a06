// SPDX-License-Identifier: GPL-2.0-or-later
// The airfield codes of flights' take-off and landing places: the ident of the book's nearest
// place to the kept position, for logbook files and tables that write codes rather than names.
#pragma once

#include <string>
#include <vector>

#include "book/logbook.h"

namespace book {

struct FlightIdents {
    std::string takeoff; // empty where the book knows no airfield there (or no position)
    std::string landing;
};

// One per flight of `flights`, in their order. Throws StoreError.
std::vector<FlightIdents> flightIdents(Database& db, const std::vector<FlightRow>& flights);

} // namespace book

// SPDX-License-Identifier: GPL-2.0-or-later
// Day and night of a flight's take-offs, landings and time, by the sun at each event's position
// and moment: civil night (EASA) and currency night (14 CFR 61.57(b)).
#pragma once

#include <cstdint>
#include <vector>

#include "logbook/legs.h"

namespace logbook {

struct DayNight {
    std::int64_t takeoffs_day = 0;
    std::int64_t takeoffs_night = 0;
    std::int64_t landings_day = 0;
    std::int64_t landings_night = 0;
    std::int64_t full_stop_landings_day = 0;
    std::int64_t full_stop_landings_night = 0;
    std::int64_t night_time_s = 0; // flight time during civil night
    std::int64_t takeoffs_currency_night = 0;
    std::int64_t full_stop_landings_currency_night = 0;
};

// The day and night figures of `leg` of `trip`. An event without a usable position takes the
// nearest usable one of the leg; a leg with none is all day.
DayNight dayNightOf(const Leg& leg, const std::vector<TripPoint>& trip);

} // namespace logbook

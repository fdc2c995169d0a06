// SPDX-License-Identifier: GPL-2.0-or-later
// The engine's figures of one flight from its point records alone: RPM, the two temperatures, the
// outside temperature and fuel; the cruise snapshot that trends compare; and the exceedances and
// time beyond caution judged against the owner's limits valid at each moment.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "records/record.h"

namespace logbook {

// Records further apart than this mean the logger was off: a run of records, a cruise stretch and
// an exceedance end there, and the gap counts as no time.
inline constexpr std::uint32_t kRecordGap_s = 60;
// The engine runs at or above this RPM (the logbook's engine switch).
inline constexpr int kRunningRpm = 300;
// A cruise stretch: airborne, its highest RPM at most kCruiseRpmRatio times its lowest, lasting at
// least kCruiseMin_s from its first record to its last.
inline constexpr double kCruiseRpmRatio = 1.06;
inline constexpr std::uint32_t kCruiseMin_s = 120;

// One point record of the flight with its time.
struct Sample {
    std::uint32_t time = 0;
    records::KVdata point;
};

// A stretch of time, both ends included.
struct Interval {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

// The parameters that limits watch, in the order they are listed.
enum class Parameter { Rpm, T1, T2, Fuel };
inline constexpr std::array<Parameter, 4> kParameters = {Parameter::Rpm, Parameter::T1,
                                                         Parameter::T2, Parameter::Fuel};
// "rpm", "t1", "t2", "fuel": the names of the command line and of the book.
std::string_view parameterName(Parameter parameter);
std::optional<Parameter> parameterNamed(std::string_view name);
// The parameter's value in a record, in its unit (1/min, degrees Celsius, %).
double valueOf(Parameter parameter, const records::KVdata& point);

// The medians over the cruise stretch.
struct CruiseSnapshot {
    Interval stretch;
    double rpm = 0;
    double t1 = 0;
    double t2 = 0;
    double oat = 0;
};

struct EngineFigures {
    std::optional<int> rpmMax; // over the records with the engine running; none when it never ran
    std::optional<double> rpmMedian;
    std::optional<int> t1Max; // over every record of the flight
    std::optional<int> t2Max;
    std::optional<int> oatMin;
    std::optional<int> oatMax;
    int fuelUsed_pct = 0; // first record's fuel minus the last one's
    std::optional<CruiseSnapshot> cruise;
};

// The figures of one flight's records (time order) and its airborne intervals (time order).
EngineFigures engineFigures(std::span<const Sample> samples, std::span<const Interval> airborne);

// The longest airborne stretch that holds the cruise rule; none when no stretch lasts
// kCruiseMin_s. Of two equally long stretches the earlier one.
std::optional<CruiseSnapshot> cruiseSnapshot(std::span<const Sample> samples,
                                             std::span<const Interval> airborne);

// The median of `values` (the mean of the middle two for an even count); 0 for none.
double median(std::vector<double> values);

// An owner's limit for one parameter, valid from `from` up to, not including, `to`.
struct Limit {
    Parameter parameter = Parameter::Rpm;
    std::optional<double> max;
    std::optional<double> min;
    std::optional<double> cautionAbove;
    std::optional<double> cautionBelow;
    std::uint32_t for_s = 0; // a run beyond max or min counts when it lasts this long
    std::int64_t from = 0;
    std::optional<std::int64_t> to;
    std::int64_t id = 0; // the book's, handed back in the exceedance
};

// The limit of `parameter` valid at `time`: the one with the latest `from` whose period holds
// `time`; null when none does.
const Limit* limitAt(std::span<const Limit> limits, Parameter parameter, std::int64_t time);

// A run of records beyond a limit's max (above) or min (below).
struct Exceedance {
    Parameter parameter = Parameter::Rpm;
    bool above = true;
    std::uint32_t start = 0;
    std::uint32_t duration_s = 0; // from its first record to its last
    double peak = 0;              // the highest value (above) or the lowest (below)
    double limit = 0;             // the max or min that it passed
    std::int64_t limitId = 0;
};

// The exceedances of one flight's records in time order, each judged by the limit valid at each
// record: a run ends at a record within the limit, at a record gap, and where the valid limit
// changes. A run counts when it lasts at least the limit's for_s.
std::vector<Exceedance> findExceedances(std::span<const Sample> samples,
                                        std::span<const Limit> limits);

// Seconds beyond caution (above cautionAbove or below cautionBelow) of each parameter, in
// kParameters' order: a record beyond caution counts the time to the next record, or one second
// when a gap follows it or it is the last.
std::array<std::int64_t, 4> cautionSeconds(std::span<const Sample> samples,
                                           std::span<const Limit> limits);

} // namespace logbook

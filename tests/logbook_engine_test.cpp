// SPDX-License-Identifier: GPL-2.0-or-later
// Engine figures of one flight: the cruise snapshot's stretch, exceedances at and below their
// duration, under limits that change, and time beyond caution across a gap in the records.
#include <gtest/gtest.h>

#include <vector>

#include "logbook/engine.h"

namespace {

using logbook::Exceedance;
using logbook::Interval;
using logbook::Limit;
using logbook::Parameter;
using logbook::Sample;

constexpr std::uint32_t T0 = 1749881400; // 2025-06-14 06:10:00 UTC

// `seconds` records one second apart from `start` with these values.
struct Stretch {
    std::uint32_t start;
    int seconds;
    int rpm;
    int t1 = 80;
    int t2 = 600;
    int oat = 15;
};

std::vector<Sample> samples(const std::vector<Stretch>& stretches) {
    std::vector<Sample> out;
    for (const Stretch& s : stretches)
        for (int k = 0; k < s.seconds; ++k) {
            Sample sample;
            sample.time = s.start + static_cast<std::uint32_t>(k);
            sample.point.RPM = static_cast<std::uint16_t>(s.rpm);
            sample.point.T1 = static_cast<std::int16_t>(s.t1);
            sample.point.T2 = static_cast<std::int16_t>(s.t2);
            sample.point.Tz = static_cast<std::int8_t>(s.oat);
            sample.point.Fuel = 50;
            out.push_back(sample);
        }
    return out;
}

struct CruiseCase {
    const char* name;
    std::vector<Stretch> stretches;
    std::vector<Interval> airborne;
    bool found;
    std::uint32_t start = 0; // the stretch's first and last record
    std::uint32_t end = 0;
    double rpm = 0;
};

TEST(LogbookEngine, CruiseSnapshotIsTheLongestSteadyAirborneStretch) {
    const Interval air{T0, T0 + 10000};
    const std::vector<CruiseCase> cases = {
        // 120 records span 119 s: too short; 121 records span 120 s.
        {"119 s", {{T0, 120, 2300}}, {air}, false},
        {"120 s", {{T0, 121, 2300}}, {air}, true, T0, T0 + 120, 2300},
        // 2300 to 2438 is exactly 1.06; 2439 is beyond it and splits the stretch.
        {"at the ratio", {{T0, 100, 2300}, {T0 + 100, 100, 2438}}, {air}, true, T0, T0 + 199, 2369},
        {"beyond the ratio",
         {{T0, 100, 2300}, {T0 + 100, 150, 2439}},
         {air},
         true,
         T0 + 100,
         T0 + 249,
         2439},
        // A climb at full power, then cruise; the taxi before take-off does not count.
        {"taxi and climb",
         {{T0, 300, 1200}, {T0 + 300, 200, 5500}, {T0 + 500, 400, 4900}},
         {{T0 + 300, T0 + 899}},
         true,
         T0 + 500,
         T0 + 899,
         4900},
        {"on the ground", {{T0, 600, 2300}}, {}, false},
        // A gap in the records splits two stretches of 100 s.
        {"across a gap", {{T0, 101, 2300}, {T0 + 400, 101, 2300}}, {air}, false},
        {"engine off in the air", {{T0, 600, 0}}, {air}, false},
    };
    for (const CruiseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Sample> records = samples(c.stretches);
        const auto snapshot = logbook::cruiseSnapshot(records, c.airborne);
        ASSERT_EQ(snapshot.has_value(), c.found);
        if (!snapshot) continue;
        EXPECT_EQ(snapshot->stretch.start, c.start);
        EXPECT_EQ(snapshot->stretch.end, c.end);
        EXPECT_EQ(snapshot->rpm, c.rpm);
        EXPECT_EQ(snapshot->t1, 80);
        EXPECT_EQ(snapshot->oat, 15);
    }
}

TEST(LogbookEngine, FiguresOfAFlight) {
    std::vector<Sample> records = samples({{T0, 60, 1200, 50, 300, 20},
                                           {T0 + 60, 600, 5000, 95, 780, 8},
                                           {T0 + 660, 60, 0, 90, 200, 18}});
    records.front().point.Fuel = 80;
    records.back().point.Fuel = 62;
    const std::vector<Interval> air = {{T0 + 60, T0 + 659}};
    const logbook::EngineFigures figures = logbook::engineFigures(records, air);
    EXPECT_EQ(figures.rpmMax, 5000);
    EXPECT_EQ(figures.rpmMedian, 5000); // the engine's 660 running records, not the stopped ones
    EXPECT_EQ(figures.t1Max, 95);
    EXPECT_EQ(figures.t2Max, 780);
    EXPECT_EQ(figures.oatMin, 8);
    EXPECT_EQ(figures.oatMax, 20);
    EXPECT_EQ(figures.fuelUsed_pct, 18);
    ASSERT_TRUE(figures.cruise);
    EXPECT_EQ(figures.cruise->t2, 780);
    EXPECT_FALSE(logbook::engineFigures({}, {}).rpmMax);
}

Limit limit(Parameter parameter, std::optional<double> max, std::optional<double> min,
            std::uint32_t forSeconds, std::int64_t from, std::optional<std::int64_t> to = {}) {
    Limit l;
    l.parameter = parameter;
    l.max = max;
    l.min = min;
    l.for_s = forSeconds;
    l.from = from;
    l.to = to;
    return l;
}

struct ExceedanceCase {
    const char* name;
    std::vector<Stretch> stretches;
    std::vector<Limit> limits;
    std::vector<Exceedance> expected;
};

TEST(LogbookEngine, ExceedancesAreRunsBeyondTheLimitValidThen) {
    const Limit rpm5 = limit(Parameter::Rpm, 5500, std::nullopt, 5, 0);
    const std::vector<ExceedanceCase> cases = {
        // --for 5: a run of 5 records lasts 4 s, one of 6 records lasts 5 s.
        {"--for - 1", {{T0, 10, 5000}, {T0 + 10, 5, 5700}, {T0 + 15, 10, 5000}}, {rpm5}, {}},
        {"--for",
         {{T0, 10, 5000}, {T0 + 10, 6, 5700}, {T0 + 16, 10, 5000}},
         {rpm5},
         {{Parameter::Rpm, true, T0 + 10, 5, 5700, 5500, 0}}},
        {"one record at --for 0",
         {{T0, 10, 5000}, {T0 + 10, 1, 5600}, {T0 + 11, 10, 5000}},
         {limit(Parameter::Rpm, 5500, std::nullopt, 0, 0)},
         {{Parameter::Rpm, true, T0 + 10, 0, 5600, 5500, 0}}},
        {"at the limit", {{T0, 10, 5500}}, {limit(Parameter::Rpm, 5500, std::nullopt, 0, 0)}, {}},
        // T1 runs hot in the second half; T2 under its minimum (a cold engine) all along.
        {"peak and minimum",
         {{T0, 5, 5000, 100, 100}, {T0 + 5, 3, 5000, 135, 100}, {T0 + 8, 2, 5000, 140, 100}},
         {limit(Parameter::T1, 130, std::nullopt, 0, 0),
          limit(Parameter::T2, std::nullopt, 120, 0, 0)},
         {{Parameter::T2, false, T0, 9, 100, 120, 0},
          {Parameter::T1, true, T0 + 5, 4, 140, 130, 0}}},
        // The limit valid from T0 + 5 on is higher: the run before it counts, the rest does not.
        {"limit raised mid-run",
         {{T0, 10, 5600}},
         {limit(Parameter::Rpm, 5500, std::nullopt, 0, 0, T0 + 5),
          limit(Parameter::Rpm, 5800, std::nullopt, 0, T0 + 5)},
         {{Parameter::Rpm, true, T0, 4, 5600, 5500, 0}}},
        {"before the limit's date",
         {{T0, 10, 5600}},
         {limit(Parameter::Rpm, 5500, std::nullopt, 0, T0 + 100)},
         {}},
        // A gap of more than a minute ends the run: two runs of 3 s, neither lasting 5 s.
        {"across a gap", {{T0, 4, 5700}, {T0 + 100, 4, 5700}}, {rpm5}, {}},
    };
    for (const ExceedanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Sample> records = samples(c.stretches);
        const std::vector<Exceedance> found = logbook::findExceedances(records, c.limits);
        ASSERT_EQ(found.size(), c.expected.size());
        for (std::size_t k = 0; k < found.size(); ++k) {
            EXPECT_EQ(found[k].parameter, c.expected[k].parameter);
            EXPECT_EQ(found[k].above, c.expected[k].above);
            EXPECT_EQ(found[k].start, c.expected[k].start);
            EXPECT_EQ(found[k].duration_s, c.expected[k].duration_s);
            EXPECT_EQ(found[k].peak, c.expected[k].peak);
            EXPECT_EQ(found[k].limit, c.expected[k].limit);
        }
    }
}

TEST(LogbookEngine, CautionTimeIsSummedAcrossRecordGaps) {
    Limit t1 = limit(Parameter::T1, std::nullopt, std::nullopt, 0, 0);
    t1.cautionAbove = 110;
    Limit fuel = limit(Parameter::Fuel, std::nullopt, std::nullopt, 0, 0);
    fuel.cautionBelow = 20;
    struct Case {
        const char* name;
        std::vector<Stretch> stretches;
        std::int64_t t1Seconds;
    };
    const std::vector<Case> cases = {
        {"one stretch", {{T0, 30, 5000, 100}, {T0 + 30, 40, 5000, 115}, {T0 + 70, 5, 5000}}, 40},
        // 20 s hot, the logger off for 300 s, 20 s hot again: 40 s, not 340.
        {"across a gap", {{T0, 20, 5000, 115}, {T0 + 320, 20, 5000, 115}}, 40},
        {"at caution", {{T0, 20, 5000, 110}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Sample> records = samples(c.stretches);
        const auto seconds = logbook::cautionSeconds(records, std::vector<Limit>{t1, fuel});
        EXPECT_EQ(seconds[1], c.t1Seconds);
        EXPECT_EQ(seconds[0], 0);
        EXPECT_EQ(seconds[3], 0); // fuel at 50 %
    }
}

} // namespace

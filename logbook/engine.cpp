// SPDX-License-Identifier: GPL-2.0-or-later
// Engine figures, cruise snapshots, exceedances and caution time of one flight's records.
#include "logbook/engine.h"

#include <algorithm>
#include <deque>

namespace logbook {

namespace {

// Consecutive samples [first, last) with no gap between them, inside one airborne interval and
// with the engine running: the pieces in which a cruise stretch may lie.
std::vector<std::span<const Sample>> cruisePieces(std::span<const Sample> samples,
                                                  std::span<const Interval> airborne) {
    std::vector<std::span<const Sample>> pieces;
    // k carries on from one airborne interval to the next, so the intervals must come in time
    // order for no samples to be skipped or read twice.
    std::size_t k = 0;
    for (const Interval& air : airborne) {
        while (k < samples.size() && samples[k].time < air.start)
            ++k;
        // Each pass of this loop takes one piece. It ends at a record with RPM below kRunningRpm,
        // at a gap longer than kRecordGap_s, or at the interval's end.
        while (k < samples.size() && samples[k].time <= air.end) {
            const std::size_t first = k;
            while (k < samples.size() && samples[k].time <= air.end &&
                   samples[k].point.RPM >= kRunningRpm &&
                   (k == first || samples[k].time - samples[k - 1].time <= kRecordGap_s))
                ++k;
            if (k > first) pieces.push_back(samples.subspan(first, k - first));
            // The piece is empty only when the record at k is below running RPM, since the gap
            // test never applies to a piece's first record. Stepping past that record keeps the
            // loop moving.
            if (k == first) ++k;
        }
    }
    return pieces;
}

// The longest stretch of `piece` whose highest RPM is at most the ratio times its lowest: a
// window sliding over the piece, with the candidates for its maximum and minimum in deques.
Interval longestSteady(std::span<const Sample> piece, std::size_t& from, std::size_t& to) {
    // Front of `highest` is the window's highest-RPM index and front of `lowest` its lowest. Each
    // deque keeps the RPMs from its front in falling or rising order, so every record enters and
    // leaves each deque at most once. The piece must not be empty, because piece[0] is read.
    std::deque<std::size_t> highest;
    std::deque<std::size_t> lowest;
    std::size_t left = 0;
    Interval best{piece[0].time, piece[0].time};
    from = to = 0;
    for (std::size_t right = 0; right < piece.size(); ++right) {
        const auto rpm = [&piece](std::size_t k) {
            return static_cast<double>(piece[k].point.RPM);
        };
        while (!highest.empty() && rpm(highest.back()) <= rpm(right))
            highest.pop_back();
        highest.push_back(right);
        while (!lowest.empty() && rpm(lowest.back()) >= rpm(right))
            lowest.pop_back();
        lowest.push_back(right);
        // The window [left, right] shrinks from the left until it holds the rule. With RPMs 2000
        // and 2150, 2150 > 1.06 × 2000 = 2120, so left moves past the 2000 record. A single record
        // always passes, so the loop stops before left passes right.
        while (rpm(highest.front()) > kCruiseRpmRatio * rpm(lowest.front())) {
            ++left;
            // Every index in a deque is at least the old left, so after ++left at most the old
            // left drops out of each deque, and one pop is enough.
            if (highest.front() < left) highest.pop_front();
            if (lowest.front() < left) lowest.pop_front();
        }
        // Windows are compared by time from the first record to the last, not by record count. A
        // strict comparison keeps the earlier window on ties, and a one-record piece leaves from =
        // to = 0.
        if (piece[right].time - piece[left].time > best.end - best.start) {
            best = {piece[left].time, piece[right].time};
            from = left;
            to = right;
        }
    }
    return best;
}

// Both comparisons are strict, so a value equal to the bound is not beyond it. An empty optional
// never counts.
bool beyond(double value, const std::optional<double>& above, const std::optional<double>& below) {
    return (above && value > *above) || (below && value < *below);
}

} // namespace

std::string_view parameterName(Parameter parameter) {
    switch (parameter) {
    case Parameter::Rpm:
        return "rpm";
    case Parameter::T1:
        return "t1";
    case Parameter::T2:
        return "t2";
    case Parameter::Fuel:
        return "fuel";
    }
    return "rpm";
}

// Exact, case-sensitive match against the names parameterName gives.
std::optional<Parameter> parameterNamed(std::string_view name) {
    for (const Parameter parameter : kParameters)
        if (parameterName(parameter) == name) return parameter;
    return std::nullopt;
}

double valueOf(Parameter parameter, const records::KVdata& point) {
    switch (parameter) {
    case Parameter::Rpm:
        return point.RPM;
    case Parameter::T1:
        return point.T1;
    case Parameter::T2:
        return point.T2;
    case Parameter::Fuel:
        return point.Fuel;
    }
    return 0;
}

// The vector is a copy, so reordering it does not touch the caller's data.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                     values.end());
    const double upper = values[middle];
    if (values.size() % 2 == 1) return upper;
    // nth_element leaves every element before `middle` no larger than values[middle], so the lower
    // middle is the largest of them. For {4,1,3,2}: upper = 3 and lower = 2, giving 2.5.
    const double lower =
        *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
    return (lower + upper) / 2;
}

std::optional<CruiseSnapshot> cruiseSnapshot(std::span<const Sample> samples,
                                             std::span<const Interval> airborne) {
    std::optional<std::span<const Sample>> best;
    std::uint32_t bestLength = 0;
    for (const std::span<const Sample> piece : cruisePieces(samples, airborne)) {
        std::size_t from = 0;
        std::size_t to = 0;
        const Interval steady = longestSteady(piece, from, to);
        const std::uint32_t length = steady.end - steady.start;
        // A strict > keeps the earlier piece's stretch when two are equally long.
        if (length >= kCruiseMin_s && (!best || length > bestLength)) {
            // from and to are inclusive indices, hence the + 1.
            best = piece.subspan(from, to - from + 1);
            bestLength = length;
        }
    }
    if (!best) return std::nullopt;
    // Each median is taken on its own, so the four figures need not come from the same record.
    // Index 3 holds Tz, the outside temperature.
    std::array<std::vector<double>, 4> values;
    for (const Sample& sample : *best) {
        values[0].push_back(sample.point.RPM);
        values[1].push_back(sample.point.T1);
        values[2].push_back(sample.point.T2);
        values[3].push_back(sample.point.Tz);
    }
    return CruiseSnapshot{{best->front().time, best->back().time},
                          median(values[0]),
                          median(values[1]),
                          median(values[2]),
                          median(values[3])};
}

EngineFigures engineFigures(std::span<const Sample> samples, std::span<const Interval> airborne) {
    EngineFigures figures;
    if (samples.empty()) return figures;
    std::vector<double> running;
    // The first value always sets `most`. After that it is replaced only by a higher value
    // (`higher`) or a lower one.
    const auto raise = [](std::optional<int>& most, int value, bool higher) {
        if (!most || (higher ? value > *most : value < *most)) most = value;
    };
    for (const Sample& sample : samples) {
        const records::KVdata& point = sample.point;
        // RPM maximum and median use only running records. T1, T2 and OAT use every record.
        if (point.RPM >= kRunningRpm) {
            running.push_back(point.RPM);
            raise(figures.rpmMax, point.RPM, true);
        }
        raise(figures.t1Max, point.T1, true);
        raise(figures.t2Max, point.T2, true);
        raise(figures.oatMin, point.Tz, false);
        raise(figures.oatMax, point.Tz, true);
    }
    if (!running.empty()) figures.rpmMedian = median(std::move(running));
    // This is negative when the last record reads more fuel than the first.
    figures.fuelUsed_pct = int{samples.front().point.Fuel} - int{samples.back().point.Fuel};
    figures.cruise = cruiseSnapshot(samples, airborne);
    return figures;
}

const Limit* limitAt(std::span<const Limit> limits, Parameter parameter, std::int64_t time) {
    const Limit* found = nullptr;
    for (const Limit& limit : limits)
        if (limit.parameter == parameter && limit.from <= time && (!limit.to || time < *limit.to) &&
            (!found || limit.from > found->from))
            found = &limit;
    return found;
}

std::vector<Exceedance> findExceedances(std::span<const Sample> samples,
                                        std::span<const Limit> limits) {
    std::vector<Exceedance> found;
    for (const Parameter parameter : kParameters)
        for (const bool above : {true, false}) {
            std::optional<Exceedance> run;
            const Limit* runLimit = nullptr;
            std::uint32_t previous = 0;
            const auto close = [&] {
                // A run counts only when it lasts at least for_s. With for_s = 10, runs at 100,
                // 105 and 112 last 12 s and count. A single-record run lasts 0 s and counts only
                // when for_s is 0.
                if (run && run->duration_s >= runLimit->for_s) found.push_back(*run);
                run.reset();
            };
            for (const Sample& sample : samples) {
                const Limit* limit = limitAt(limits, parameter, sample.time);
                const std::optional<double>* bound =
                    limit ? (above ? &limit->max : &limit->min) : nullptr;
                const double value = valueOf(parameter, sample.point);
                // A changed limit or a gap closes the run before this record is judged, so this
                // record may open a fresh run.
                if (run && (limit != runLimit || sample.time - previous > kRecordGap_s)) close();
                // No limit, no bound on this side, or a value at or within the bound ends any run.
                if (!bound || !*bound || (above ? value <= **bound : value >= **bound)) {
                    close();
                } else if (!run) {
                    run = Exceedance{parameter, above, sample.time, 0, value, **bound, limit->id};
                    runLimit = limit;
                } else {
                    run->duration_s = sample.time - run->start;
                    run->peak = above ? std::max(run->peak, value) : std::min(run->peak, value);
                }
                // `previous` advances on every record, even outside a run, so the gap test always
                // sees the true spacing.
                previous = sample.time;
            }
            close();
        }
    std::sort(found.begin(), found.end(), [](const Exceedance& a, const Exceedance& b) {
        // Ties on start order by parameter in kParameters' order.
        return a.start != b.start ? a.start < b.start : a.parameter < b.parameter;
    });
    return found;
}

std::array<std::int64_t, 4> cautionSeconds(std::span<const Sample> samples,
                                           std::span<const Limit> limits) {
    std::array<std::int64_t, 4> seconds{};
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const std::uint32_t next =
            k + 1 < samples.size() ? samples[k + 1].time - samples[k].time : kRecordGap_s + 1;
        const std::int64_t counted = next > kRecordGap_s ? 1 : next;
        for (std::size_t p = 0; p < kParameters.size(); ++p) {
            // Each record is judged by the limit valid at its own time.
            const Limit* limit = limitAt(limits, kParameters[p], samples[k].time);
            if (limit && beyond(valueOf(kParameters[p], samples[k].point), limit->cautionAbove,
                                limit->cautionBelow))
                seconds[p] += counted;
        }
    }
    return seconds;
}

} // namespace logbook

// SPDX-License-Identifier: GPL-2.0-or-later
// Round value and time ticks.
#include "exports/chart_axis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "records/time.h"

namespace exports {

namespace {

// Appends the last two decimal digits with a leading zero: 7 gives "07", 123 gives "23". Expects
// value >= 0.
void twoDigits(std::string& out, int value) {
    out += static_cast<char>('0' + (value / 10) % 10);
    out += static_cast<char>('0' + value % 10);
}

} // namespace

// For example, low 3, high 47 and wanted 5 give span 44 and raw 8.8. Power is 1; 1, 2 and 5 fall
// short, so 10 is taken. The axis is then 0..50 with step 10. The 1e-9 floor keeps the step
// positive for the divisions below.
ValueAxis roundAxis(double low, double high, int wanted, double minStep) {
    if (!std::isfinite(low) || !std::isfinite(high)) return {};
    if (high < low) std::swap(low, high);
    wanted = std::max(wanted, 2);
    const double span = high - low;
    double step = std::max(minStep, 1e-9);
    if (span > 0) {
        const double raw = span / wanted;
        const double power = std::pow(10.0, std::floor(std::log10(raw)));
        // Power <= raw < 10 * power, so the multiplier 10 always satisfies the test and the loop
        // always breaks.
        for (const double m : {1.0, 2.0, 5.0, 10.0}) {
            if (m * power >= raw) {
                step = std::max(step, m * power);
                break;
            }
        }
    }
    ValueAxis axis{std::floor(low / step) * step, std::ceil(high / step) * step, step};
    // For example, low = high = 5 with minStep 1 gives 5..5, which widens to 4..6. Low = high = 0
    // gives 0..1, because 0 - 1 < 0 keeps the low end at zero.
    if (axis.high <= axis.low) {
        // A flat line sits in the middle, except that a quantity never below zero (a speed, a
        // level) keeps its axis at zero or above.
        axis.low = low >= 0 && axis.low - step < 0 ? axis.low : axis.low - step;
        axis.high += step;
    }
    return axis;
}

// Multiplies by ten until the step is whole, to at most 6 decimals. For example, 0.25 becomes 2.5,
// then 25, giving 2. The tolerance grows with the step for large values.
int stepDecimals(double step) {
    int decimals = 0;
    while (decimals < 6 && std::fabs(step - std::round(step)) > 1e-9 * std::max(1.0, step)) {
        step *= 10;
        ++decimals;
    }
    return decimals;
}

// std::tm counts years from 1900 and months from 0, hence the +1900 and +1.
long utcOffsetSeconds(std::uint32_t epoch, const std::tm& local) {
    return static_cast<long>(
        records::utcOffset(epoch, {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                   local.tm_hour, local.tm_min, local.tm_sec}));
}

std::string utcOffsetLabel(long offsetSeconds) {
    return records::offsetLabel(offsetSeconds);
}

// The first step in kSteps whose tick count fits is taken. For example, 3600 s with maxTicks 8
// rejects 300 (13 ticks) and takes 600 (7 ticks). When even a week is too fine, a week is used
// anyway.
std::vector<TimeTick> timeTicks(std::uint32_t start, std::uint32_t end, int maxTicks,
                                const ZoneConverter& zone) {
    static constexpr std::array<std::uint32_t, 20> kSteps = {
        1,   2,    5,    10,   15,    30,    60,    120,   300,    600,
        900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 604800};
    end = std::max(start, end);
    maxTicks = std::max(maxTicks, 2);
    std::uint32_t step = kSteps.back();
    for (const std::uint32_t s : kSteps) {
        if ((end - start) / s + 1 <= static_cast<std::uint32_t>(maxTicks)) {
            step = s;
            break;
        }
    }
    std::tm local{};
    long offset = 0;
    // The offset is taken once, at start, so a change of offset inside the range does not realign
    // the later ticks.
    if (zone && zone(start, local)) offset = utcOffsetSeconds(start, local);
    const long long shifted = static_cast<long long>(start) + offset;
    // Rounds up to a step in zone time, then shifts back. For example, start 1000, offset 3600 and
    // step 600 give shifted 4600, which rounds to 4800, so first is 1200. Division truncates
    // toward zero for negative shifted values, so the result can land before start; the next line
    // corrects that.
    long long first = (shifted + step - 1) / step * step - offset;
    if (first < start) first += step;
    std::vector<TimeTick> ticks;
    // At most 64 ticks, whatever the range.
    for (long long t = first; t <= end && ticks.size() < 64; t += step) {
        const auto epoch = static_cast<std::uint32_t>(t);
        std::string label;
        // With no zone, or when conversion fails, the tick keeps an empty label.
        if (zone && zone(epoch, local)) {
            if (step >= 86400) {
                twoDigits(label, local.tm_mon + 1);
                label += '-';
                twoDigits(label, local.tm_mday);
            } else {
                twoDigits(label, local.tm_hour);
                label += ':';
                twoDigits(label, local.tm_min);
                if (step < 60) {
                    label += ':';
                    twoDigits(label, local.tm_sec);
                }
            }
        }
        ticks.push_back({epoch, label});
    }
    return ticks;
}

} // namespace exports

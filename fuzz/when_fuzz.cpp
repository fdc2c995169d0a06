// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: WHEN texts (kvtrips --since/--until). Any text gives an instant or an error;
// an instant's ISO text reads back as the same instant, and a local time without a zone is shown
// again as the very date and time that was asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "records/time.h"

namespace {

void check(bool condition, const char* what) {
    fuzzsupport::check(condition, "when_fuzz", what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A zone with a repeated and a skipped hour every year, read alike by every C library.
    static const bool zoneSet = [] {
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
        return true;
    }();
    check(zoneSet, "zone");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const bool utc : {false, true}) {
        const records::ParsedTime parsed = records::parseWhen(text, utc);
        check(parsed.seconds.has_value() == parsed.error.empty(), "an instant or an error");
        if (!parsed.seconds || *parsed.seconds < 0 || *parsed.seconds > 0xFFFFFFFF) continue;
        const auto epoch = static_cast<std::uint32_t>(*parsed.seconds);
        records::LocalClock clock(utc);
        const std::string iso = records::isoTime(epoch, clock);
        check(records::parseWhen(iso, utc).seconds == parsed.seconds, "ISO text reads back");
        check(records::parseWhen(iso, !utc).seconds == parsed.seconds, "ISO text has its zone");
        const bool zoneless = size == 10 || ((size == 16 || size == 19) && text[10] == 'T');
        if (zoneless) check(iso.compare(0, size, text) == 0, "the local time asked for");
    }
    return 0;
}

// SPDX-License-Identifier: GPL-2.0-or-later
// POSIX and Windows implementations of the portable OS helpers.
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace platform {

namespace {
// When set, currentTime returns this instead of the system clock; only setCurrentTimeForTesting
// changes it.
std::optional<std::time_t> fixedTime;
bool pausesSkipped = false;
} // namespace

void setPausesSkippedForTesting(bool skip) {
    pausesSkipped = skip;
}

// Checked before any platform call, so with pauses skipped neither the yield nor the sleep
// happens.
void sleepMicroseconds(unsigned microseconds) {
    if (pausesSkipped) return;
#ifdef _WIN32
    // Windows sleeps count whole milliseconds: a sub-millisecond pause only yields.
    if (microseconds < 1000) {
        SwitchToThread();
    } else {
        // Whole milliseconds, rounded down: 1999 us sleeps 1 ms.
        Sleep(microseconds / 1000);
    }
#else
    timespec request{};
    // Split into seconds and nanoseconds: 1500000 us gives tv_sec 1 and tv_nsec 500000000.
    request.tv_sec = static_cast<time_t>(microseconds / 1000000U);
    request.tv_nsec = static_cast<long>(microseconds % 1000000U) * 1000L;
    // A signal ends nanosleep early with EINTR after it has written the time still left into
    // `request`, so the loop sleeps only the remainder. Any other error ends the pause.
    while (nanosleep(&request, &request) != 0 && errno == EINTR) {
    }
#endif
}

void useFineTimerSlack() {
#if defined(__linux__)
    // The default slack of 50 us would stretch every 100 us pause by half.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

int makeDirectory(const char* path) {
#ifdef _WIN32
    const int result = _mkdir(path);
#else
    const int result = mkdir(path, 0777);
#endif
    // mkdir and _mkdir set errno on failure, so the caller gets the reason, for example EEXIST for
    // a directory that is already there.
    return result == 0 ? 0 : errno;
}

unsigned long processId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

bool isDirectory(const char* path) {
#ifdef _WIN32
    struct _stat64 info {};
    // A path that cannot be examined, such as a missing one, counts as no directory.
    return _stat64(path, &info) == 0 && (info.st_mode & _S_IFDIR) != 0;
#else
    struct stat info {};
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
#endif
}

std::string errorText(int error) {
#ifdef _WIN32
    char buffer[256] = {};
    strerror_s(buffer, sizeof buffer, error);
    return buffer;
#else
    return std::strerror(error);
#endif
}

bool localTime(std::uint64_t seconds, std::tm& out) {
    out = std::tm{};
    const auto value = static_cast<std::time_t>(seconds);
    // A count that time_t cannot hold does not survive the round trip and is refused before
    // conversion; `out` stays all zero from the reset above.
    if (static_cast<std::uint64_t>(value) != seconds) return false;
#ifdef _WIN32
    // The Microsoft C runtime leaves -1 in every field of a time it cannot convert (before 1970,
    // after the year 3000).
    if (localtime_s(&out, &value) == 0) return true;
    out = std::tm{};
    return false;
#else
    return localtime_r(&value, &out) != nullptr;
#endif
}

std::time_t currentTime() {
    return fixedTime ? *fixedTime : std::time(nullptr);
}

void setCurrentTimeForTesting(std::optional<std::time_t> fixed) {
    fixedTime = fixed;
}

std::string timeZoneName() {
    const char* variable = std::getenv("TZ");
    // An unset TZ is treated like an empty one and falls through to the C library's names.
    std::string_view zone = variable != nullptr ? variable : "";
    if (zone.starts_with(':')) zone.remove_prefix(1);
    // A path to a zone file names the zone below zoneinfo/.
    const std::size_t files = zone.find("zoneinfo/");
    // Nine is the length of "zoneinfo/": "/usr/share/zoneinfo/Europe/Berlin" becomes
    // "Europe/Berlin".
    if (files != std::string_view::npos) zone.remove_prefix(files + 9);
    // A POSIX rule ("CET-1CEST,M3.5.0,M10.5.0/3") says more to the C library than to people.
    const bool rule = zone.find('/') == std::string_view::npos &&
                      zone.find_first_of("0123456789,<") != std::string_view::npos;
    if (!zone.empty() && !rule) return std::string(zone);
#ifdef _WIN32
    _tzset();
    const std::string standard = _tzname[0] != nullptr ? _tzname[0] : "";
    const std::string daylight = _tzname[1] != nullptr ? _tzname[1] : "";
#else
    tzset();
    const std::string standard = tzname[0] != nullptr ? tzname[0] : "";
    const std::string daylight = tzname[1] != nullptr ? tzname[1] : "";
#endif
    // "CET" and "CEST" give "CET/CEST"; a missing or equal daylight name gives the standard one
    // alone.
    if (daylight.empty() || daylight == standard) return standard;
    return standard + "/" + daylight;
}

std::string narrowText(const wchar_t* text) {
    std::string result;
    if (text == nullptr) return result;
    for (const wchar_t* p = text; *p != L'\0'; ++p) {
        auto code = static_cast<std::uint32_t>(*p);
        // UTF-16 surrogate pairs, where wchar_t is 16 bits wide (Windows).
        if (code >= 0xD800 && code <= 0xDBFF && p[1] != L'\0') {
            const auto low = static_cast<std::uint32_t>(p[1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // A pair is combined into one code point: D83D followed by DE00 gives 0x1F600.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                ++p;
            }
        }
        // A lone surrogate, or a value above U+10FFFF where wchar_t is 32 bits, becomes U+FFFD.
        if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
        // One to four bytes by range: 0xE9 becomes C3 A9, since 0xC0 | (0xE9 >> 6) is 0xC3 and
        // 0x80 | 0x29 is 0xA9.
        if (code < 0x80) {
            result += static_cast<char>(code);
        } else if (code < 0x800) {
            result += static_cast<char>(0xC0 | (code >> 6));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            result += static_cast<char>(0xE0 | (code >> 12));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            result += static_cast<char>(0xF0 | (code >> 18));
            result += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return result;
}

std::string loginName() {
#ifdef _WIN32
    return narrowText(_wgetenv(L"USERNAME"));
#else
    // The real user's account, which a set-user-ID program does not change.
    passwd entry{};
    passwd* found = nullptr;
    // Holds the entry's strings; when they do not fit, getpwuid_r fails and the name is empty.
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr)
        return {};
    return found->pw_name != nullptr ? found->pw_name : "";
#endif
}

bool isTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

void useBinaryConsole() {
#ifdef _WIN32
    // Without binary mode the runtime would turn each "\n" in "\r\n" into "\r\n" again.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
}

} // namespace platform

// SPDX-License-Identifier: GPL-2.0-or-later
// Makes the dated export folder and builds the paths of the files written into it.
#include "logs/exportdir.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "records/text.h"
#include "records/time.h"

namespace logs {

using namespace records;

void create_timestamp_dir(FolderName& folder, std::FILE* out, std::FILE* err) {
    const std::time_t rawtime = platform::currentTime();
    // A clock set before 1970 names the folder as 1970-01-01 would.
    const LocalTime timeinfo = toLocalTime(rawtime < 0 ? 0U : static_cast<std::uint64_t>(rawtime));
    FolderName dirname{};
    *formatTime(dirname.data(), "%Y-%m-%d_%H-%M", timeinfo) = '\0';

    const int error = platform::makeDirectory(dirname.data());
    if (error == 0) {
        std::fprintf(out, "Directory created: %s\n", dirname.data());
        folder = dirname;
        return;
    }
    std::fprintf(err, "Directory created fail: %s\n", platform::errorText(error).c_str());
    // makeDirectory failing for a name that already exists as a directory still lets the exports
    // use it; any other failure leaves `folder` as it was.
    if (platform::isDirectory(dirname.data())) folder = dirname;
}

bool exportPath(const FolderName& folder, std::string_view name, PathText& path) {
    const auto folderLength =
        static_cast<std::size_t>(std::find(folder.begin(), folder.end(), '\0') - folder.begin());
    const std::size_t separator = folderLength == 0 ? 0 : 1;
    path[0] = '\0';
    // The `>=` keeps one slot for the NUL: a 16-character folder, the separator and a 23-character
    // name take 40 of the 112 bytes, but a total of exactly 112 is refused.
    if (folderLength + separator + name.size() >= path.size()) return false;
    char* end = path.data();
    std::memcpy(end, folder.data(), folderLength);
    end += folderLength;
    if (separator != 0) *end++ = platform::kDirSeparator;
    std::memcpy(end, name.data(), name.size());
    end[name.size()] = '\0';
    return true;
}

bool exportFileName(const FolderName& folder, std::string_view namePattern, const LocalTime& time,
                    PathText& path) {
    path[0] = '\0';
    // Every two pattern characters give at most 11 ("%Y" of any int year).
    std::array<char, 160> name{};
    // The factor 6 keeps the worst case inside `name`: patterns of up to 26 characters pass (26 ×
    // 6 = 156 < 160), while 27 are refused (162).
    if (namePattern.size() * 6 >= name.size()) return false;
    const char* end = formatTime(name.data(), namePattern, time);
    // formatTime's end pointer gives the name's length, so `name` needs no NUL before exportPath
    // copies it.
    return exportPath(folder, {name.data(), static_cast<std::size_t>(end - name.data())}, path);
}

bool numberedPath(const PathText& path, unsigned n, PathText& numbered) {
    const std::string_view whole(path.data());
    const std::size_t nameStart = whole.find_last_of("/\\") + 1; // npos + 1 == 0: no folder
    std::size_t dot = whole.rfind('.');
    // A dot only in the folder part, as in "a.b/c", counts as no extension, so the number goes at
    // the end: "a.b/c-2".
    if (dot == std::string_view::npos || dot < nameStart) dot = whole.size();
    const std::string text = std::string(whole.substr(0, dot)) + "-" + std::to_string(n) +
                             std::string(whole.substr(dot));
    numbered[0] = '\0';
    if (text.size() >= numbered.size()) return false;
    // The +1 copies the string's NUL as well; the check above left room for it.
    std::memcpy(numbered.data(), text.c_str(), text.size() + 1);
    return true;
}

} // namespace logs

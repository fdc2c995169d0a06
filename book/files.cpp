// SPDX-License-Identifier: GPL-2.0-or-later
// The default book path, owner-only folders and files, whole-file reads and safe replacement.
#include "book/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/safefile.h"

#ifdef _WIN32
#include <stdlib.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace book {

namespace {

constexpr const char* kBookInDataFolder = "korvane-tools/logbook.sqlite";

std::string environment(const char* name) {
#ifdef _WIN32
    // The wide environment, so that a user name beyond the ANSI code page survives as UTF-8.
    std::wstring wide(name, name + std::char_traits<char>::length(name));
    return platform::narrowText(_wgetenv(wide.c_str()));
#else
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
#endif
}

// Makes one folder, owner-only where the system has such modes. 0, or the error number.
int makeFolder(const std::filesystem::path& folder) {
#ifdef _WIN32
    // A folder under %LOCALAPPDATA% inherits the profile's owner-only access list.
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    return error ? error.value() : 0;
#else
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return 0;
    return errno;
#endif
}

} // namespace

std::string defaultBookPath() {
    if (std::string book = environment("KVBOOK"); !book.empty()) return book;
#ifdef _WIN32
    const std::string local = environment("LOCALAPPDATA");
    if (local.empty()) return {};
    return local + "\\korvane-tools\\logbook.sqlite";
#else
    // XDG: a relative XDG_DATA_HOME is invalid and is ignored.
    if (std::string data = environment("XDG_DATA_HOME"); !data.empty() && data.front() == '/')
        return data + "/" + kBookInDataFolder;
    const std::string home = environment("HOME");
    if (home.empty()) return {};
    return home + "/.local/share/" + kBookInDataFolder;
#endif
}

int makePrivateFolders(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (parent.empty()) return 0;
    std::filesystem::path made;
    for (const auto& part : parent) {
        made /= part;
        if (made == made.root_path() || made == made.root_name()) continue;
        if (platform::isDirectory(made.string().c_str())) continue;
        if (const int error = makeFolder(made); error != 0) return error;
    }
    return 0;
}

int createPrivateFile(const std::string& path) {
#ifdef _WIN32
    // Made empty here as on POSIX: the first look at the book opens it read-only, which finds no
    // missing file. The profile's access list keeps it private.
    const std::filesystem::path file(std::u8string(path.begin(), path.end()));
    std::error_code error;
    if (std::filesystem::exists(file, error)) return 0;
    errno = 0;
    std::ofstream created(file, std::ios::binary | std::ios::app);
    if (!created) return errno != 0 ? errno : EACCES;
    return 0;
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST ? 0 : errno;
    ::close(fd);
    return 0;
#endif
}

int readWholeFile(const std::string& path, std::uint64_t limit, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    // A folder opens as a file on some systems and only fails at the read, with a vaguer reason.
    if (platform::isDirectory(path.c_str())) return EISDIR;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return errno;
    std::uint64_t length = 0;
    int error = platform::fileLength(file, length);
    if (error == 0 && length > limit) error = EFBIG;
    if (error == 0 && std::fseek(file, 0, SEEK_SET) != 0) error = errno;
    if (error == 0) {
        bytes.resize(static_cast<std::size_t>(length));
        // A file that shrank since its length was taken reads short: an error, not a guess.
        if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) error = EIO;
    }
    std::fclose(file);
    if (error != 0) bytes.clear();
    return error;
}

std::string temporaryBeside(const std::string& path) {
    // The safe writer's name, so that a later run knows a leftover of a killed kvbook for one.
    return platform::temporaryNameFor(path);
}

int writeFileSafely(const std::string& path, std::span<const std::uint8_t> bytes) {
    platform::SafeFile file;
    errno = 0;
    std::FILE* stream = file.open(path, kPrivateMode);
    if (stream == nullptr) return errno != 0 ? errno : EIO;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
        const int error = errno != 0 ? errno : EIO;
        file.discard();
        return error;
    }
    return file.commit();
}

} // namespace book

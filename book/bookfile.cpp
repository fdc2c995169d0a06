// SPDX-License-Identifier: GPL-2.0-or-later
// The book as a file: can it be written, what lies beside it, and its read-only opening.
#include "book/bookfile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "book/store.h"
#include "platform/platform.h"

namespace book {

namespace {

// 0 when `path` can be written, else the reason.
int writeAccess(const std::string& path) {
#ifdef _WIN32
    return _access(path.c_str(), 2) == 0 ? 0 : errno;
#else
    return access(path.c_str(), W_OK) == 0 ? 0 : errno;
#endif
}

} // namespace

// The URI of the book at `path` opened as a file that nobody changes: no lock, no -shm, no
// journal or log looked for or made beside it.
std::string immutableUri(const std::string& path) {
    std::string uri = "file:";
#ifdef _WIN32
    if (path.size() > 1 && path[1] == ':') uri += '/';
#endif
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || std::strchr("/-._~:", c) != nullptr) {
            uri += c;
#ifdef _WIN32
        } else if (c == '\\') {
            uri += '/';
#endif
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            uri += escaped;
        }
    }
    return uri + "?immutable=1";
}

std::pair<int, std::string> whyNotWritable(const std::string& path) {
    std::error_code missing;
    if (!std::filesystem::exists(path, missing)) return {0, path};
    if (const int error = writeAccess(path); error != 0) return {error, path};
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = std::filesystem::path(".");
    return {writeAccess(folder.string()), folder.string()};
}

LogFiles logFilesBeside(const std::string& path) {
    std::error_code error;
    return {std::filesystem::exists(path + "-wal", error),
            std::filesystem::exists(path + "-shm", error)};
}

void removeLogFilesMade(const std::string& path, const LogFiles& before) {
    std::error_code error;
    if (!before.wal && std::filesystem::file_size(path + "-wal", error) == 0 && !error)
        std::filesystem::remove(path + "-wal", error);
    if (!before.shm) std::filesystem::remove(path + "-shm", error);
}

std::optional<std::string> besideTheBook(const std::string& path) {
    for (const char* suffix : {"-wal", "-journal"}) {
        std::error_code error;
        const std::string beside = path + suffix;
        if (std::filesystem::file_size(beside, error) > 0 && !error) return beside;
    }
    return std::nullopt;
}

// A book on read-only media or in a read-only folder, for a command that only reads: opened as a
// file nobody changes, after making sure that nothing beside it holds a part of it.
std::unique_ptr<Book> Book::openReadOnly(const std::string& path) {
    if (const std::optional<std::string> beside = besideTheBook(path)) {
        std::string message = "the book ";
        message += path;
        message += " cannot be read safely where it cannot be written: ";
        message += *beside;
        message += " beside it holds changes that only kvbook can add to it; copy the book with "
                   "its ";
        message += beside->substr(path.size());
        message += " to a folder that can be written";
        throw BookError(message);
    }
    lookAtImmutableBook(path);
    auto connection = std::make_unique<SqliteDatabase>(immutableUri(path),
                                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    guardAgainstHostileFile(*connection);
    return std::make_unique<Book>(path, std::move(connection));
}

} // namespace book

// SPDX-License-Identifier: GPL-2.0-or-later
// Where the book lives by default, and files that only their owner may read: the book, its
// folder, backups and images written back (they hold where the owner has been).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace book {

// The default book: $KVBOOK; else $XDG_DATA_HOME/korvane-tools/logbook.sqlite, with
// ~/.local/share in place of an unset or relative XDG_DATA_HOME; on Windows
// %LOCALAPPDATA%\korvane-tools\logbook.sqlite. Empty when none of these can be found.
std::string defaultBookPath();

// Makes the folders of `path` that are missing (owner-only: 0700 on POSIX). Returns 0 or the
// system's error number.
int makePrivateFolders(const std::string& path);

// Creates `path` empty and owner-only (0600 on POSIX) when it does not exist yet; an existing
// file is left as it is. Returns 0 or the system's error number.
int createPrivateFile(const std::string& path);

// Reads the whole file `path`, refusing more than `limit` bytes. Returns 0, the system's error
// number, or EFBIG when the file is larger than `limit`.
int readWholeFile(const std::string& path, std::uint64_t limit, std::vector<std::uint8_t>& bytes);

// The mode of every file kvbook writes that holds positions: readable by its owner only.
inline constexpr unsigned kPrivateMode = 0600;

// Writes `bytes` to a new owner-only temporary file beside `path`, forces it to the disk and
// renames it over `path`: `path` holds the old bytes or all of the new ones. Returns 0 or the
// system's error number; the temporary file is removed on failure.
int writeFileSafely(const std::string& path, std::span<const std::uint8_t> bytes);

// The name of a temporary file of this process beside `path`.
std::string temporaryBeside(const std::string& path);

} // namespace book

// SPDX-License-Identifier: GPL-2.0-or-later
// The book as a file: whether it can be written where it lies, what lies beside it, and how a
// book that cannot be written is opened for reading.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "book/store/sqlite.h"

namespace book {

// The URI of the book at `path` opened as a file that nobody changes (SQLite's immutable): no
// lock taken, no -shm, journal or log looked for or made beside it.
std::string immutableUri(const std::string& path);

// The reason (an errno value, 0 when none) why the existing book at `path`, or the folder where
// SQLite keeps its log and index beside it, cannot be written, with the file it concerns.
std::pair<int, std::string> whyNotWritable(const std::string& path);

// A non-empty write-ahead log or journal beside the book at `path`: a part of the book that a
// read-only open would pass over. Nothing when there is none.
std::optional<std::string> besideTheBook(const std::string& path);

// Which of the book's -wal and -shm files are there.
struct LogFiles {
    bool wal = false;
    bool shm = false;
};
LogFiles logFilesBeside(const std::string& path);
// Removes the -shm, and the -wal when empty, that were not there `before`.
void removeLogFilesMade(const std::string& path, const LogFiles& before);

// In store.cpp: SQLite's guards for files that may be hostile, and the look at a book opened
// immutable that refuses what is not a book of this version, with BookError.
void guardAgainstHostileFile(SqliteDatabase& db);
void lookAtImmutableBook(const std::string& path);

} // namespace book

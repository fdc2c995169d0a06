// SPDX-License-Identifier: GPL-2.0-or-later
// The kvbook run: the command line, the book it names, and the command on it.
#pragma once

#include <cstdio>

namespace book {

// Runs kvbook with the command line `argv` (argc entries); results go to `out`, errors to `err`.
// Returns the exit status: 0 done, 1 failed (one line on `err` for each failure: a book refused
// or busy, a file not read or not written, a check that found damage), 2 a usage error, 130 after
// Ctrl-C.
int run(int argc, char** argv, std::FILE* out, std::FILE* err);

} // namespace book

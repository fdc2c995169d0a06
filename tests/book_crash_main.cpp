// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook that kills itself (SIGKILL, as kill -9 does) at one stage of adding a download, for the
// tests that the book survives it: `kvbook-crash STAGE[:COUNT] kvbook's arguments...`; with
// `interrupt:STAGE[:COUNT]` it sends itself SIGINT there instead, as Ctrl-C does. The stage
// "journal-delete" is SQLite's own: the end of a commit under the rollback journal, the book
// written and its journal about to go (a hot journal left behind), as a new book's first commit.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sqlite3.h>

#include "book/adding.h"
#include "book/run.h"

namespace {

std::string crashStage;
std::uint64_t crashCount = 0;
int crashSignal = SIGKILL;

std::uint64_t journalDeletes = 0;

void probe(const char* stage, std::uint64_t count) {
    if (crashStage == stage && crashCount == count) std::raise(crashSignal);
}

// The system's file layer, whose deletion of a rollback journal counts as a stage.
sqlite3_vfs* systemFiles = nullptr;
sqlite3_vfs watchedFiles;

int deleteWatched(sqlite3_vfs*, const char* path, int syncFolder) {
    const std::string name = path;
    if (name.ends_with("-journal")) probe("journal-delete", journalDeletes++);
    return systemFiles->xDelete(systemFiles, path, syncFolder);
}

// Every connection through the system's file layer with its deletions watched.
void watchJournals() {
    systemFiles = sqlite3_vfs_find(nullptr);
    watchedFiles = *systemFiles;
    watchedFiles.zName = "kvbook-crash";
    watchedFiles.pAppData = systemFiles->pAppData;
    watchedFiles.xDelete = deleteWatched;
    sqlite3_vfs_register(&watchedFiles, 1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kvbook-crash STAGE[:COUNT] ARGUMENTS...\n");
        return 99;
    }
    std::string where = argv[1];
    if (where.starts_with("interrupt:")) {
        crashSignal = SIGINT;
        where.erase(0, std::strlen("interrupt:"));
    }
    const std::size_t colon = where.find(':');
    crashStage = where.substr(0, colon);
    if (colon != std::string::npos)
        crashCount = std::strtoull(where.c_str() + colon + 1, nullptr, 10);
    book::setAddProbeForTesting(probe);
    if (crashStage == "journal-delete") watchJournals();
    argv[1] = argv[0];
    return book::run(argc - 1, argv + 1, stdout, stderr);
}

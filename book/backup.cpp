// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook backup: a consistent copy of the book, made while other kvbook runs may use it.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "book/commands.h"
#include "book/files.h"
#include "platform/platform.h"
#include "platform/safefile.h"

namespace book {

namespace {

// True when `copy` names the book or one of the files SQLite keeps beside it: a backup there
// would replace what it copies.
bool isTheBook(const std::string& copy, const std::string& book) {
    const auto same = [](const std::filesystem::path& a, const std::filesystem::path& b) {
        std::error_code error;
        if (std::filesystem::equivalent(a, b, error)) return true;
        return std::filesystem::weakly_canonical(a, error) ==
               std::filesystem::weakly_canonical(b, error);
    };
    for (const char* suffix : {"", "-wal", "-journal", "-shm"})
        if (same(copy, book + suffix)) return true;
    return false;
}

} // namespace

CLI::App* BackupCommand::add(CLI::App& app) {
    CLI::App* command = app.add_subcommand("backup", "write a consistent copy of the book to FILE");
    command->add_option("FILE", file_, "the copy; replaced only by a complete one")->required();
    return command;
}

int BackupCommand::run(Context& context) {
    if (isTheBook(file_, context.book.path()))
        return usageError(context.err, "a backup of the book cannot replace the book or its "
                                       "files: " +
                                           file_);
    // The store copies one snapshot of the book (a read transaction: writers go on) into the
    // safe writer's empty temporary: owner-only, removed on Ctrl-C, synced and renamed over FILE
    // only when complete, its folder synced after the rename.
    platform::SafeFile copy;
    errno = 0;
    int error = copy.open(file_, kPrivateMode) != nullptr ? 0 : (errno != 0 ? errno : EIO);
    if (error == 0) {
        try {
            context.book.db().backupInto(copy.temporaryPath());
        } catch (const std::runtime_error& failure) {
            copy.discard();
            std::fprintf(context.err, "kvbook: cannot write the backup %s: %s\n", file_.c_str(),
                         failure.what());
            return 1;
        }
        error = copy.commit();
    }
    if (error != 0) {
        std::fprintf(context.err, "kvbook: cannot write the backup %s: %s\n", file_.c_str(),
                     platform::errorText(error).c_str());
        return 1;
    }
    std::fprintf(context.out, "The book was copied to %s\n", file_.c_str());
    return 0;
}

} // namespace book

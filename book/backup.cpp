// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook backup: a consistent copy of the book, made while other kvbook runs may use it.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>

#include "book/commands.h"
#include "book/files.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace book {

CLI::App* BackupCommand::add(CLI::App& app) {
    CLI::App* command = app.add_subcommand("backup", "write a consistent copy of the book to FILE");
    command->add_option("FILE", file_, "the copy; replaced only by a complete one")->required();
    return command;
}

int BackupCommand::run(Context& context) {
    // VACUUM INTO copies one snapshot of the book (a read transaction: writers go on) into an
    // empty file; made owner-only first, then renamed over FILE only when complete.
    const std::string temporary = temporaryBeside(file_);
    std::remove(temporary.c_str());
    int error = createPrivateFile(temporary);
    if (error == 0) {
        try {
            Statement copy(context.book.db(), "VACUUM INTO ?");
            copy.bind(1, std::string_view(temporary)).run();
        } catch (const SqliteError& failure) {
            std::remove(temporary.c_str());
            std::fprintf(context.err, "kvbook: cannot write the backup %s: %s\n", file_.c_str(),
                         failure.what());
            return 1;
        }
        // VACUUM INTO leaves the copy's data to the system's cache: on the disk before the rename.
        if (std::FILE* written = std::fopen(temporary.c_str(), "rb+")) {
            error = platform::syncFile(written);
            std::fclose(written);
        } else {
            error = errno;
        }
        if (error == 0) error = platform::replaceFile(temporary.c_str(), file_.c_str());
    }
    if (error != 0) {
        std::remove(temporary.c_str());
        std::fprintf(context.err, "kvbook: cannot write the backup %s: %s\n", file_.c_str(),
                     platform::errorText(error).c_str());
        return 1;
    }
    std::fprintf(context.out, "The book was copied to %s\n", file_.c_str());
    return 0;
}

} // namespace book

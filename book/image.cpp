// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook image: a download's image written back byte for byte, safely.
#include <CLI/CLI.hpp>

#include "book/commands.h"
#include "book/files.h"
#include "platform/platform.h"

namespace book {

CLI::App* ImageCommand::add(CLI::App& app) {
    CLI::App* command = app.add_subcommand("image", "write download N's image back to FILE");
    command->add_option("N", number_, "the download's number (see kvbook downloads)")->required();
    command->add_option("FILE", file_, "where to write it; replaced only by a complete image")
        ->required();
    return command;
}

int ImageCommand::run(Context& context) {
    // On any failure the command returns 1. Only a failed write is reported here, with the
    // platform's error text; the checks before it print nothing of their own in this method.
    const std::optional<std::int64_t> number =
        readDownloadNumber(context.book.db(), number_, context.err);
    if (!number) return 1;
    const std::optional<std::vector<std::uint8_t>> image = context.book.image(*number);
    if (!image) return 1;
    if (const int error = writeFileSafely(file_, *image); error != 0) {
        std::fprintf(context.err, "kvbook: cannot write %s: %s\n", file_.c_str(),
                     platform::errorText(error).c_str());
        return 1;
    }
    // On success the line gives the number of bytes written.
    std::fprintf(context.out, "Download %lld: %zu bytes written to %s\n",
                 static_cast<long long>(*number), image->size(), file_.c_str());
    return 0;
}

} // namespace book

// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook import: raw.dat files into the book, each file in one transaction, each image once.
#include <CLI/CLI.hpp>

#include <optional>

#include "book/adding.h"
#include "book/commands.h"
#include "book/deviceid.h"
#include "book/files.h"
#include "book/judge.h"
#include "platform/interrupt.h"
#include "platform/platform.h"

namespace book {

namespace {

// A raw.dat is 1 MiB; anything far beyond it is not a log image of this logger.
constexpr std::uint64_t kLargestImport = 64ULL * 1024 * 1024;

// The logger of this import, or an empty text after a usage error was written.
std::string chooseLogger(Book& book, const std::string& device, std::FILE* err) {
    if (!device.empty()) return device;
    const std::vector<std::string> loggers = book.loggers();
    if (loggers.empty()) return kUnknownLogger;
    if (loggers.size() == 1) return loggers.front();
    book.pagesChecked();
    std::string list;
    for (const std::string& id : loggers)
        list += (list.empty() ? "" : ", ") + id;
    usageError(err, "the book holds several loggers (" + list + "); say which one with --device");
    return {};
}

// What became of the unknown logger's records; that they stay apart is said once per command.
void tellUnknown(Context& context, Added::Unknown unknown, const std::string& logger,
                 bool& apartTold) {
    if (unknown == Added::Unknown::Adopted)
        std::fprintf(context.out,
                     "The records of the logger %s are %s's (this file shares records with "
                     "them): they are kept as %s's now.\n",
                     kUnknownLogger, logger.c_str(), logger.c_str());
    if (unknown != Added::Unknown::Apart || apartTold) return;
    apartTold = true;
    std::fprintf(context.err,
                 "kvbook: the records of the logger %s stay apart from %s (this file shares "
                 "none of them); if they are %s's, join them with: kvbook device %s "
                 "--merge-into %s\n",
                 kUnknownLogger, logger.c_str(), logger.c_str(), kUnknownLogger, logger.c_str());
}

} // namespace

CLI::App* ImportCommand::add(CLI::App& app) {
    CLI::App* command = app.add_subcommand("import", "add raw.dat files to the book");
    command
        ->add_option("--device", device_,
                     "the logger the files come from, as its card shows its ID "
                     "(e.g. 4B:56:02:1F:3A); default: the book's only logger, or \"unknown\"")
        ->type_name("ID");
    command->add_flag("--force", force_,
                      "add a file even when its records do not hold together as the logger "
                      "writes them");
    command->add_option("FILE", files_, "raw.dat images downloaded from the logger")->required();
    return command;
}

int ImportCommand::check(std::FILE* err) {
    return checkDeviceOption(device_, err);
}

int ImportCommand::run(Context& context) {
    // The book's pages are checked meanwhile (readsBeforeWriting): each word to the user waits
    // for the check, so that a damaged book is refused with nothing else said.
    Book& book = context.book;
    const std::string logger = chooseLogger(book, device_, context.err);
    if (logger.empty()) return 2;
    const platform::InterruptGuard guard;
    bool ok = true;
    bool apartTold = false;
    std::size_t next = 0;
    for (; next < files_.size(); ++next) {
        const std::string& path = files_[next];
        if (platform::interruptRequested()) break;
        std::vector<std::uint8_t> image;
        if (const int error = readWholeFile(path, kLargestImport, image); error != 0) {
            book.pagesChecked();
            const std::string reason = error == EFBIG ? "larger than a log image of the logger"
                                                      : platform::errorText(error);
            std::fprintf(context.err, "kvbook: cannot read %s: %s\n", path.c_str(), reason.c_str());
            ok = false;
            continue;
        }
        if (const std::string why = whyNotADownload(image, context.timeLimit);
            !why.empty() && !force_) {
            book.pagesChecked();
            std::fprintf(context.err,
                         "kvbook: %s is not a download of the logger (%s); nothing was added "
                         "(--force adds it anyway)\n",
                         path.c_str(), why.c_str());
            ok = false;
            continue;
        }
        Added added;
        try {
            // A new book is put in place with its first download; when another program made a
            // book of its name meanwhile, the download goes into that one.
            do {
                added =
                    addImportedDownload(book, {logger, path, image, nullptr}, context.timeLimit);
            } while (added.records > 0 && !book.settle());
        } catch (const Interrupted&) {
            break;
        }
        book.pagesChecked();
        if (added.records == 0) {
            std::fprintf(context.err, "kvbook: %s holds no point record (%s); nothing was added\n",
                         path.c_str(), image.empty() ? "it is empty" : "not a log of the logger");
            ok = false;
            continue;
        }
        tellUnknown(context, added.unknown, logger, apartTold);
        std::fprintf(context.out, "Download %lld: %s, %lld records, %lld new (logger %s)\n",
                     static_cast<long long>(added.number), path.c_str(),
                     static_cast<long long>(added.records),
                     static_cast<long long>(added.newRecords), logger.c_str());
    }
    book.pagesChecked();
    if (platform::interruptRequested()) {
        // The files from the one being added on, so that the user knows what to import again.
        std::string left;
        for (std::size_t k = next; k < files_.size(); ++k)
            left += (left.empty() ? "" : ", ") + files_[k];
        std::fprintf(context.err, "kvbook: interrupted; %s%s\n",
                     left.empty() ? "every file was added" : "not added: ", left.c_str());
        return platform::INTERRUPTED_STATUS;
    }
    return ok ? 0 : 1;
}

} // namespace book

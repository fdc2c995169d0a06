// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook sync: the attached logger found, identified and downloaded through the device link that
// kvlogs uses, and the download added to the book only when every page of it came in whole.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <vector>

#include "book/adding.h"
#include "book/commands.h"
#include "book/files.h"
#include "book/progress.h"
#include "devlink/devlink.h"
#include "devlink/download.h"
#include "platform/interrupt.h"
#include "platform/platform.h"
#include "platform/safefile.h"

namespace book {

namespace {

constexpr const char* kNothingAdded = "nothing was added to the book";

Card cardOf(const devlink::QueryInfo& info) {
    Card card;
    card.deviceId = devlink::deviceIdText(info);
    card.hardware = devlink::versionText(info.HW);
    card.software = devlink::versionText(info.SW);
    card.battery = std::int64_t{info.Battery};
    card.runningTimeSeconds = std::int64_t{info.GlobalTime};
    return card;
}

} // namespace

// --keep's file: its temporary is made before the logger is asked anything, so that a place that
// cannot be written costs no download; it replaces FILE only when the whole image is in it.
class KeptImage {
  public:
    explicit KeptImage(const std::string& path) : path_(path) {}
    bool wanted() const { return !path_.empty(); }

    // Returns 0 or the system's error number.
    int open() {
        errno = 0;
        if (safe_.open(path_, kPrivateMode) != nullptr) return 0;
        return errno != 0 ? errno : EIO;
    }
    // Writes `image` (the pages in order, as kvlogs' raw.dat) and puts it in place.
    int write(const std::vector<std::uint8_t>& image) {
        errno = 0;
        std::FILE* stream = safe_.stream();
        if (std::fwrite(image.data(), 1, image.size(), stream) != image.size()) {
            const int error = errno != 0 ? errno : EIO;
            safe_.discard();
            return error;
        }
        return safe_.commit();
    }

  private:
    std::string path_;
    platform::SafeFile safe_;
};

namespace {

// "20251212T120000Z": the UTC time in a file name that every system takes.
std::string fileTimeUtc() {
    const std::time_t now = platform::currentTime();
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &now);
#else
    gmtime_r(&now, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// A complete download that the book could not take is never thrown away: it goes to a rescue
// file beside the book, else in the working folder, else in the temporary folder. Returns the
// path written, or an empty text when none could be.
std::string rescue(const std::string& bookPath, const std::string& device,
                   const std::vector<std::uint8_t>& image) {
    std::string id;
    for (const char c : device)
        if (c != ':') id += c;
    const std::string name = "kvbook-rescue-" + id + "-" + fileTimeUtc() + ".dat";
    std::vector<std::filesystem::path> folders{std::filesystem::path(bookPath).parent_path(),
                                               std::filesystem::path()};
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (!error) folders.push_back(temporary);
    for (const std::filesystem::path& folder : folders) {
        const std::string path = (folder / name).string();
        if (writeFileSafely(path, image) == 0) return path;
    }
    return {};
}

} // namespace

CLI::App* SyncCommand::add(CLI::App& app) {
    CLI::App* command =
        app.add_subcommand("sync", "download the attached logger's log into the book");
    command
        ->add_option("--keep", keep_,
                     "also write the downloaded image to FILE (kvlogs' raw.dat format), "
                     "replaced only by a complete one")
        ->type_name("FILE");
    return command;
}

int SyncCommand::keepUnadded(Context& context, KeptImage& kept, const std::string& device,
                             const std::vector<std::uint8_t>& image, const std::string& reason) {
    std::string path;
    if (kept.wanted() && kept.write(image) == 0) path = keep_;
    if (path.empty()) path = rescue(context.book.path(), device, image);
    if (path.empty()) {
        std::fprintf(context.err,
                     "kvbook: the download of logger %s could not be added (%s), and no rescue "
                     "file could be written; sync again when the book can be written\n",
                     device.c_str(), reason.c_str());
        return 1;
    }
    std::fprintf(context.err,
                 "kvbook: the download of logger %s could not be added (%s); it was written to "
                 "%s: kvbook import %s adds it later\n",
                 device.c_str(), reason.c_str(), path.c_str(), path.c_str());
    return 1;
}

int SyncCommand::run(Context& context) {
    std::FILE* const err = context.err;
    KeptImage kept(keep_);
    if (kept.wanted()) {
        // The temporary of a run that was killed while writing this file.
        platform::removeStaleTemporaries(std::filesystem::path(keep_).parent_path().string());
        if (const int error = kept.open(); error != 0) {
            std::fprintf(err, "kvbook: cannot write %s: %s; the logger was not read\n",
                         keep_.c_str(), platform::errorText(error).c_str());
            return 1;
        }
    }

    devlink::Connection link(context.out, err);
    if (!devlink::Connection::initLibrary()) {
        std::fprintf(err, "kvbook: cannot use USB HID devices: %s; %s\n",
                     devlink::Connection::openFailure().c_str(), kNothingAdded);
        return 1;
    }
    if (!link.findDevice()) {
        std::fprintf(err,
                     "kvbook: no Korvane plus logger found: check that it is plugged in by USB "
                     "and switched on; %s\n",
                     kNothingAdded);
        return 1;
    }
    if (!link.openDevice(true, false)) {
        std::fprintf(err, "kvbook: cannot open the logger: %s%s; %s\n",
                     devlink::Connection::openFailure().c_str(),
#ifdef __linux__
                     " (without root it needs the udev rule 70-korvane-logger.rules, see the "
                     "README)",
#else
                     "",
#endif
                     kNothingAdded);
        return 1;
    }
    if (link.queryDevice(false) == devlink::QueryResult::DeviceGone) {
        std::fprintf(err, "kvbook: the logger was not identified; %s\n", kNothingAdded);
        return 1;
    }
    link.printDeviceCard();
    // The card is taken before the drain, which may read a late reply over the query's.
    const Card card = cardOf(link.PacketFromPC.query());
    link.drainReply();

    // Held until the download is in the book: Ctrl-C at any moment before the commit adds nothing.
    const platform::InterruptGuard ctrlC;
    std::vector<std::uint8_t> image;
    image.reserve(std::size_t{devlink::LOG_PAGES} * devlink::PAGE_SIZE);
    ProgressView progress(err, platform::isTerminal(err));
    devlink::DownloadCallbacks callbacks;
    callbacks.page = [&](const std::uint8_t* page, unsigned /*index*/) {
        image.insert(image.end(), page, page + devlink::PAGE_SIZE);
        return true;
    };
    callbacks.progress = [&](unsigned done, unsigned total) { progress.show(done, total); };
    const devlink::DownloadResult result = devlink::downloadLog(link, callbacks);
    progress.end();
    link.closeDevice();

    const char* id = card.deviceId.c_str();
    if (result.end == devlink::DownloadEnd::Interrupted || platform::interruptRequested()) {
        std::fprintf(err,
                     "kvbook: sync of logger %s interrupted (Ctrl-C) after %u of %u pages; %s\n",
                     id, result.pages, devlink::LOG_PAGES, kNothingAdded);
        return platform::INTERRUPTED_STATUS;
    }
    if (result.end != devlink::DownloadEnd::Complete) {
        const std::string reason = result.end == devlink::DownloadEnd::DeviceFailure
                                       ? result.failure
                                       : std::string("the download could not be stored");
        std::fprintf(err, "kvbook: sync of logger %s failed after %u of %u pages: %s; %s\n", id,
                     result.pages, devlink::LOG_PAGES, reason.c_str(), kNothingAdded);
        return 1;
    }

    Added added;
    try {
        added = addSyncedDownload(context.book, card, image, context.timeLimit);
    } catch (const Interrupted&) {
        std::fprintf(err, "kvbook: sync of logger %s interrupted (Ctrl-C) while being added; %s\n",
                     id, kNothingAdded);
        return platform::INTERRUPTED_STATUS;
    } catch (const StoreError& failure) {
        return keepUnadded(context, kept, card.deviceId, image, context.book.describe(failure));
    }
    if (added.records == 0) {
        std::fprintf(context.out, "The logger %s holds no point record yet; %s\n", id,
                     kNothingAdded);
    } else {
        std::fprintf(context.out, "Download %lld: logger %s, %lld records, %lld new\n",
                     static_cast<long long>(added.number), id,
                     static_cast<long long>(added.records),
                     static_cast<long long>(added.newRecords));
    }
    std::fflush(context.out);
    if (kept.wanted()) {
        if (const int error = kept.write(image); error != 0) {
            std::fprintf(err, "kvbook: cannot write %s: %s%s\n", keep_.c_str(),
                         platform::errorText(error).c_str(),
                         added.records == 0 ? ""
                                            : "; the download is in the book (kvbook image "
                                              "writes it again)");
            return 1;
        }
        std::fprintf(context.out, "Image written to %s\n", keep_.c_str());
    }
    return 0;
}

} // namespace book

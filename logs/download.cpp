// SPDX-License-Identifier: GPL-2.0-or-later
// kvlogs' download: the device link's pages appended to raw.dat.part as they complete, raw.dat
// replaced only by a whole, synced log, and kvlogs' texts for every step and every end.
#include "logs/download.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/platform.h"
#include "platform/safefile.h"

namespace logs {

namespace {

using devlink::Connection;

int lastError() {
    return errno != 0 ? errno : EIO;
}

// raw.dat.part, the temporary of raw.dat; it only ever holds whole pages and stays when the
// download fails.
class PartFile {
  public:
    PartFile(const char* path, const char* partPath) {
        errno = 0;
        file_ = safe_.openPart(path, partPath);
        error_ = errno;
        // Unbuffered: a page that fails part way leaves nothing in a buffer to reach the file
        // after it has been cut back.
        if (file_ != nullptr) std::setvbuf(file_, nullptr, _IONBF, 0);
    }
    bool isOpen() const { return file_ != nullptr; }
    int error() const { return error_; }
    const std::string& note() const { return note_; }

    // Appends page `index` and flushes it; a write that fails is cut back to the last whole page.
    bool append(const std::uint8_t* page, unsigned index) {
        errno = 0;
        if (std::fwrite(page, 1, devlink::PAGE_SIZE, file_) == devlink::PAGE_SIZE &&
            std::fflush(file_) == 0)
            return true;
        error_ = lastError();
        const int cut = platform::truncateFile(file_, std::uint64_t{index} * devlink::PAGE_SIZE);
        if (cut != 0)
            note_ =
                " (a part of the next page could not be cut off: " + platform::errorText(cut) + ")";
        return false;
    }
    // Flushes the file and has the system write it to the disk.
    int sync() { return platform::syncFile(file_); }
    // Syncs the file and renames it over raw.dat.
    int commit() { return safe_.commit(); }

  private:
    platform::SafeFile safe_;
    std::FILE* file_ = nullptr;
    int error_ = 0;
    std::string note_;
};

DownloadResult resultOf(devlink::DeviceFault fault) {
    switch (fault) {
    case devlink::DeviceFault::CrcBudgetSpent:
        return DownloadResult::CrcBudgetSpent;
    case devlink::DeviceFault::Silent:
        return DownloadResult::DeviceSilent;
    case devlink::DeviceFault::Gone:
        return DownloadResult::DeviceGone;
    case devlink::DeviceFault::Confused:
    case devlink::DeviceFault::None:
        break;
    }
    return DownloadResult::DeviceConfused;
}

// The one line that ends a failed download on the error stream.
DownloadResult giveUp(Connection& link, DownloadResult why, const std::string& reason,
                      unsigned pagesStored, const char* path, const char* partPath) {
    std::fflush(link.out);
    std::fprintf(link.err,
                 "\nkvlogs: %s; download incomplete: %s holds %u of %u pages (%u bytes); %s was "
                 "left untouched\n",
                 reason.c_str(), partPath, pagesStored, devlink::LOG_PAGES,
                 pagesStored * unsigned{devlink::PAGE_SIZE}, path);
    std::fflush(link.err);
    return why;
}

// All pages are in raw.dat.part: sync it and put it in raw.dat's place.
DownloadResult replaceLog(Connection& link, PartFile& output, const char* path,
                          const char* partPath) {
    int error = output.sync();
    // The sync may take a while: Ctrl-C during it still keeps raw.dat.
    if (error == 0 && platform::interruptRequested())
        return giveUp(link, DownloadResult::Interrupted, "interrupted (Ctrl-C)", devlink::LOG_PAGES,
                      path, partPath);
    if (error == 0) error = output.commit();
    if (error == 0) return DownloadResult::Complete;
    std::fflush(link.out);
    std::fprintf(link.err,
                 "\nkvlogs: cannot replace %s with %s: %s; %s holds all %u pages; %s was left "
                 "untouched\n",
                 path, partPath, platform::errorText(error).c_str(), partPath, devlink::LOG_PAGES,
                 path);
    std::fflush(link.err);
    return DownloadResult::FileError;
}

} // namespace

std::uint8_t downloadPercent(unsigned pagesStored) {
    return static_cast<std::uint8_t>(pagesStored * 100U / (stop_address - start_address));
}

DownloadResult downloadLog(Connection& link, const char* path, const char* partPath) {
    // Held until raw.dat is replaced: Ctrl-C during the sync or just before the rename still
    // leaves raw.dat as it was.
    const platform::InterruptGuard ctrlC;
    PartFile output(path, partPath);
    if (!output.isOpen()) {
        std::fprintf(link.err, "kvlogs: cannot create %s: %s; %s was left untouched\n", partPath,
                     platform::errorText(output.error()).c_str(), path);
        return DownloadResult::FileError;
    }
    devlink::DownloadCallbacks callbacks;
    callbacks.page = [&](const std::uint8_t* page, unsigned index) {
        return output.append(page, index);
    };
    callbacks.progress = [&](unsigned pagesDone, unsigned /*pagesTotal*/) {
        std::fprintf(link.out, "\rDownloading data : %3d%c", int{downloadPercent(pagesDone)}, '%');
        std::fflush(link.out);
    };
    callbacks.crcError = [&](std::uint8_t calculated, std::uint8_t received) {
        std::fputs("CRC error\r\n", link.out);
        std::fprintf(link.out, "calculatedCRC=%02X, received %02X\r\n", unsigned{calculated},
                     unsigned{received});
    };
    callbacks.noReply = [&] {
        std::fputc('.', link.out);
        std::fflush(link.out);
    };
    const devlink::DownloadResult result = devlink::downloadLog(link, callbacks);
    switch (result.end) {
    case devlink::DownloadEnd::Complete:
        break;
    case devlink::DownloadEnd::Interrupted:
        return giveUp(link, DownloadResult::Interrupted, "interrupted (Ctrl-C)", result.pages, path,
                      partPath);
    case devlink::DownloadEnd::DeviceFailure:
        return giveUp(link, resultOf(result.fault), result.failure, result.pages, path, partPath);
    case devlink::DownloadEnd::SinkFailure:
        return giveUp(link, DownloadResult::FileError,
                      std::string("cannot write ") + partPath + ": " +
                          platform::errorText(output.error()) + output.note(),
                      result.pages, path, partPath);
    }
    return replaceLog(link, output, path, partPath);
}

} // namespace logs

// SPDX-License-Identifier: GPL-2.0-or-later
// The state of one analysis of raw.dat, with its buffers.
#include "logs/analysis.h"

#include <cerrno>

#include "platform/platform.h"
#include "platform/safefile.h"
#include "records/rawdata.h"
#include "records/record.h"

namespace logs {

namespace {

// Large enough that the reads and writes of a full log cost a few hundred system calls, small
// enough that the analysis stays well inside a few megabytes whatever the log's size.
constexpr std::size_t kInputBufferSize = 64 * 1024;
constexpr std::size_t kOutputBufferSize = 128 * 1024;
// The disk's writeback of an export is started every this many bytes written.
constexpr std::size_t kWritebackInterval = std::size_t{1} << 20;

} // namespace

Analysis::Analysis(std::FILE* dataStream, std::FILE* outStream, std::uint32_t pointTimeLimit)
    : data(dataStream), out(outStream), timeLimit(pointTimeLimit), scanInput(kInputBufferSize),
      exportInput(kInputBufferSize), exportOutput(kOutputBufferSize) {}

void Analysis::reportExportFailure(const char* path, int error) {
    std::fprintf(err, "kvlogs: cannot write %s: %s\n", path,
                 platform::errorText(error != 0 ? error : EIO).c_str());
    std::fflush(err);
    exportFailed = true;
}

std::FILE* Analysis::openExport(platform::SafeFile& file, std::string_view namePattern,
                                const records::LocalTime& time, PathText& wanted, PathText& path) {
    errno = ENAMETOOLONG;
    if (!exportFileName(folder, namePattern, time, wanted)) return nullptr;
    path = wanted;
    for (unsigned n = 2; written.count(path.data()) != 0; ++n) {
        errno = ENAMETOOLONG;
        if (!numberedPath(wanted, n, path)) return nullptr;
    }
    errno = 0;
    std::FILE* stream = file.open(path.data());
    // The exports hand the stream large blocks.
    if (stream != nullptr) std::setvbuf(stream, nullptr, _IONBF, 0);
    return file.handOver();
}

int Analysis::exportFlight(std::uint64_t start, std::uint64_t stop, const char* namePattern,
                           Writer write, const char* notCreated) {
    PendingExport pending;
    writeExport(start, stop, namePattern, write, notCreated, pending);
    return finishExport(pending);
}

void Analysis::writeExport(std::uint64_t start, std::uint64_t stop, const char* namePattern,
                           Writer write, const char* notCreated, PendingExport& pending) {
    records::RecordReader reader(data, exportInput);
    records::TextBuffer text(exportOutput);
    // A large export reaches the disk while the rest of it is formatted.
    text.everyWritten(kWritebackInterval, [&pending] { (void)pending.file.startWriteback(); });
    const ExportSource source{reader, start, stop, timeLimit, clock};
    pending.notCreated = notCreated;
    pending.result = write(source, text, [&](const records::LocalTime& time) {
        std::FILE* stream =
            openExport(pending.file, namePattern, time, pending.wanted, pending.path);
        if (stream == nullptr) {
            pending.openFailed = true;
            pending.error = errno;
        }
        return stream;
    });
    if (pending.result == ExportResult::NotCreated) return;
    records::seekTo(data, stop + records::RECORD_SIZE);
    // The writer has closed its stream: what reached the file goes to the disk while the next
    // file is written.
    if (pending.result == ExportResult::Written)
        (void)pending.file.startWriteback();
    else
        pending.error = text.error();
}

int Analysis::finishExport(PendingExport& pending) {
    if (pending.openFailed) {
        if (pending.notCreated != nullptr) std::fputs(pending.notCreated, out);
        const PathText& named = pending.path[0] != '\0' ? pending.path : pending.wanted;
        reportExportFailure(named.data(), pending.error);
    }
    if (pending.result == ExportResult::NotCreated) return 0;
    if (pending.result == ExportResult::NoPoints) return 1;
    // What was written is synced and renamed now, or discarded.
    const int error =
        pending.result == ExportResult::Written ? pending.file.commit() : pending.error;
    if (pending.result != ExportResult::Written || error != 0) {
        pending.file.discard();
        reportExportFailure(pending.path.data(), error);
        return 0;
    }
    written.insert(pending.path.data());
    if (std::string_view(pending.path.data()) != pending.wanted.data()) {
        std::fprintf(err, "kvlogs: %s was written earlier in this run; this flight is in %s\n",
                     pending.wanted.data(), pending.path.data());
        std::fflush(err);
    }
    return 1;
}

} // namespace logs

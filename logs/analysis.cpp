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
    records::RecordReader reader(data, exportInput);
    records::TextBuffer text(exportOutput);
    const ExportSource source{reader, start, stop, timeLimit, clock};
    PathText wanted{};
    PathText path{};
    platform::SafeFile file;
    const ExportResult result = write(source, text, [&](const records::LocalTime& time) {
        std::FILE* stream = openExport(file, namePattern, time, wanted, path);
        if (stream == nullptr) {
            const int error = errno;
            if (notCreated != nullptr) std::fputs(notCreated, out);
            reportExportFailure(path[0] != '\0' ? path.data() : wanted.data(), error);
        }
        return stream;
    });
    if (result == ExportResult::NotCreated) return 0;
    records::seekTo(data, stop + records::RECORD_SIZE);
    if (result == ExportResult::NoPoints) return 1;
    // The writer has closed its stream; what it wrote is synced and renamed now, or discarded.
    const int error = result == ExportResult::Written ? file.commit() : text.error();
    if (result != ExportResult::Written || error != 0) {
        file.discard();
        reportExportFailure(path.data(), error);
        return 0;
    }
    written.insert(path.data());
    if (std::string_view(path.data()) != wanted.data()) {
        std::fprintf(err, "kvlogs: %s was written earlier in this run; this flight is in %s\n",
                     wanted.data(), path.data());
        std::fflush(err);
    }
    return 1;
}

} // namespace logs

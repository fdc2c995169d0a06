// SPDX-License-Identifier: GPL-2.0-or-later
// What the flight scan and the two exports of one analysis of raw.dat share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "logs/exportdir.h"
#include "logs/exportsource.h"
#include "platform/safefile.h"
#include "records/text.h"
#include "records/time.h"

namespace logs {

// An export file written and not yet put in place, or one that could not be written, with what
// is to be said of it when it is (Analysis::finishExport).
struct PendingExport {
    platform::SafeFile file;
    PathText wanted{};
    PathText path{};
    ExportResult result = ExportResult::NotCreated;
    int error = 0;                    // why it could not be opened or written
    bool openFailed = false;          // it could not be created
    const char* notCreated = nullptr; // said on `out` then
};

// One analysis: the raw.dat stream `data`, the output stream, the export folder, the last
// accepted point-record time (fixed for the whole analysis, so that the scan and the exports agree
// on every record), the local clock and the buffers. The buffers are made once here, so the scan
// and the exports allocate nothing per record or per flight.
struct Analysis {
    Analysis(std::FILE* dataStream, std::FILE* outStream, std::uint32_t pointTimeLimit);

    std::FILE* data;
    std::FILE* out;
    std::FILE* err = stderr; // where a failed export is reported
    bool exportFailed = false;
    FolderName folder{};
    std::uint32_t timeLimit;
    records::LocalClock clock;
    std::vector<std::uint8_t> scanInput;   // the scan's reads of raw.dat
    std::vector<std::uint8_t> exportInput; // the exports' reads of raw.dat
    std::vector<char> exportOutput;        // the text of the file being exported
    std::set<std::string> written;         // export files this analysis made: never overwritten

    // Says on `err` that the export file `path` could not be written and why (error number
    // `error`, EIO when 0), and remembers that an export failed.
    void reportExportFailure(const char* path, int error);

    // The writer of one export format (writeKml, writeCsv).
    using Writer = ExportResult (*)(const ExportSource&, records::TextBuffer&, const ExportOpener&);

    // Exports the flight at raw.dat offsets `start` .. `stop` with `write` into the export folder,
    // named by the local time of its first point record formatted with `namePattern`; then `data`
    // stands behind the flight. The file is written under a temporary name and renamed when
    // whole (platform::SafeFile), so a file of that name from before stays until then. A name
    // that this analysis has written already (two flights at the same local time, as in the
    // repeated hour of the autumn clock change) gets "-2", "-3"... before its extension, which one
    // line on `err` names. `notCreated`, when given, goes to `out` when the file cannot be
    // created. Returns 1 when written (or the range holds no point record), 0 when the file could
    // not be created or written, which is reported on `err`.
    int exportFlight(std::uint64_t start, std::uint64_t stop, const char* namePattern, Writer write,
                     const char* notCreated);

    // exportFlight in two halves, so that a flight's two files are written one after the other
    // while the disk writes back the first, and synced each in turn: writeExport writes the file
    // into `pending` and starts its writeback, saying nothing; finishExport puts it in place and
    // says what exportFlight would have said, returning what it returns.
    void writeExport(std::uint64_t start, std::uint64_t stop, const char* namePattern, Writer write,
                     const char* notCreated, PendingExport& pending);
    int finishExport(PendingExport& pending);

  private:
    // Opens, through `file`, the export file named by `time` and `namePattern` (`wanted`) or, when
    // this analysis wrote that name already, its first free numbered name (`path`). Returns the
    // stream, handed over to the writer, or null with errno set.
    std::FILE* openExport(platform::SafeFile& file, std::string_view namePattern,
                          const records::LocalTime& time, PathText& wanted, PathText& path);
};

} // namespace logs

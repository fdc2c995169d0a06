// SPDX-License-Identifier: GPL-2.0-or-later
// Reads an input once, in whole records, and turns its point records into trips with figures.
#include "records/scan.h"

#include <cerrno>
#include <filesystem>

#include "platform/platform.h"
#include "records/figuresbuilder.h"
#include "records/rawdata.h"
#include "records/record.h"

namespace trips {

bool TripSplitter::startsTrip(std::uint32_t time) {
    // Widened to 64 bits so that last_ + gap cannot wrap. The first record always starts a trip.
    // Example with gap 600 after time 1000: 1600 and 1000 continue the trip, while 1601 and 999
    // start a new one.
    const bool starts = !open_ || std::uint64_t{time} > std::uint64_t{last_} + gap_ || time < last_;
    open_ = true;
    last_ = time;
    return starts;
}

namespace {

// Stores the finished figures in the last trip, which is always the one scanInput opened most
// recently.
void closeTrip(std::vector<Trip>& trips, const FiguresBuilder& figures) {
    trips.back().figures = figures.result();
}

} // namespace

ScanResult scanInput(std::FILE* data, const std::string& path, std::size_t file, std::uint32_t gap,
                     std::uint32_t timeLimit, std::span<std::uint8_t> buffer,
                     std::vector<Trip>& trips) {
    ScanResult result;
    result.input.path = path;
    records::RecordReader reader(data, buffer);
    reader.restart(0);
    TripSplitter splitter(gap);
    FiguresBuilder figures;
    bool open = false;
    // Byte offset of the record that reader.next() has just returned; each trip keeps the offsets
    // of its first and last point records, both inclusive.
    std::uint64_t offset = 0;
    while (const std::uint8_t* report = reader.next()) {
        if (records::isPointRecord(report, timeLimit)) {
            const std::uint32_t time = records::recordTime(report);
            if (splitter.startsTrip(time)) {
                // The trip before is closed with its figures before they are reset for the new
                // one.
                if (open) closeTrip(trips, figures);
                open = true;
                figures = FiguresBuilder{};
                Trip trip;
                trip.file = file;
                trip.first = offset;
                trip.sources = {file};
                trips.push_back(std::move(trip));
            }
            trips.back().last = offset;
            figures.add(time, records::decodeRecord(report));
            ++result.input.point_records;
        }
        offset += records::RECORD_SIZE;
    }
    if (open) closeTrip(trips, figures);
    // offset counts only whole records, since a trailing piece shorter than a record is never
    // handed out.
    result.input.records = offset / records::RECORD_SIZE;
    if (std::ferror(data) != 0) {
        result.error = platform::errorText(errno != 0 ? errno : EIO);
        result.input.bytes = offset;
        return result;
    }
    std::error_code failed;
    const std::uintmax_t size = std::filesystem::file_size(path, failed);
    // The size on disk is used unless it cannot be read or is smaller than what was read. Example:
    // a 100-byte file gives 3 records, offset 96 and trailing 4.
    result.input.bytes = failed || size < offset ? offset : size;
    result.trailing = result.input.bytes - offset;
    result.input.readable = true;
    return result;
}

ScanResult scanPath(const std::string& path, std::size_t file, std::uint32_t gap,
                    std::uint32_t timeLimit, std::span<std::uint8_t> buffer,
                    std::vector<Trip>& trips) {
    // A folder opens on Linux but reads as an error; say plainly what it is.
    if (platform::isDirectory(path.c_str())) {
        ScanResult result;
        result.input.path = path;
        result.error = platform::errorText(EISDIR);
        return result;
    }
    // Cleared so that a failed open reports its own errno, with ENOENT as the fallback when it
    // sets none.
    errno = 0;
    std::FILE* data = std::fopen(path.c_str(), "rb");
    if (data == nullptr) {
        ScanResult result;
        result.input.path = path;
        result.error = platform::errorText(errno != 0 ? errno : ENOENT);
        return result;
    }
    ScanResult result = scanInput(data, path, file, gap, timeLimit, buffer, trips);
    // Closed here because scanInput reads the stream but leaves it open.
    std::fclose(data);
    return result;
}

} // namespace trips

// SPDX-License-Identifier: GPL-2.0-or-later
// The record stream: the point records of any number of inputs as one stream in time order, each
// exact duplicate handed out once, read again from any saved position.
//
// Each input is read once when added, to find the ascending runs it holds: a download has one, or
// two where the logger's ring memory wrapped (its newest records at the start of the file, its
// oldest after them); garbage may hold many. The stream then merges the runs, reading each through
// a buffer of its own, so memory grows with the number of runs, never with the size of the inputs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "records/record.h"
#include "records/source.h"

namespace records {

// What reading an input once found.
struct InputSummary {
    std::uint64_t bytes = 0;        // its size
    std::uint64_t records = 0;      // whole records
    std::uint64_t pointRecords = 0; // of them point records
    std::uint64_t unusable = 0;     // of them without a usable position (records::usablePosition)
    std::uint64_t trailing = 0;     // bytes after the last whole record, not used
    std::string error;              // empty, or why it could not be read to its end
};

// One record as the stream hands it out.
struct StreamRecord {
    const std::uint8_t* bytes = nullptr; // RECORD_SIZE bytes, valid until the next call
    std::uint32_t time = 0;
    std::size_t input = 0;  // index of the input it was read from
    bool duplicate = false; // the same bytes as a record handed out before: only `input` is new
};

// Where the stream stands: at the record with this time, input and offset. The runs that have begun
// and not ended there are listed with the offset of their next record; every other run is either
// before its first record or past its last, which their first records' places tell. Where too many
// runs are half read (only garbage interleaves so), none are kept and a seek reads from the start.
struct StreamPosition {
    std::uint32_t time = 0;
    std::size_t input = 0;
    std::uint64_t offset = 0;
    std::vector<std::pair<std::size_t, std::uint64_t>> started; // run, offset of its next record
    bool complete = true;                                       // false: `started` was not kept
};

// At most this many half-read runs are kept in a position.
inline constexpr std::size_t POSITION_RUNS = 16;

// Buffer memory shared by the runs of a stream, unless the caller gives another budget.
inline constexpr std::size_t DEFAULT_STREAM_BUDGET = 1024 * 1024;

// A checksum of records in the order given: `sum` starts at CHECKSUM_START.
inline constexpr std::uint64_t CHECKSUM_START = 14695981039346656037ULL;
std::uint64_t addToChecksum(std::uint64_t sum, const std::uint8_t* record);

class RecordStream {
  public:
    // A stream of the point records under `timeLimit` (pointTimeLimit), buffered in about
    // `budget` bytes.
    explicit RecordStream(std::uint32_t timeLimit, std::size_t budget = DEFAULT_STREAM_BUDGET);
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;
    ~RecordStream();

    // Adds `source` as the next input (inputs are numbered from 0 in the order added; of records
    // with equal times the earlier input's come first) and reads it once to find its runs. A read
    // error ends that reading: the runs found before it stay, and the summary says why.
    InputSummary add(std::unique_ptr<RecordSource> source);
    std::size_t inputCount() const { return sources_.size(); }
    const RecordSource& source(std::size_t input) const { return *sources_[input]; }

    // Starts at the first record of all inputs.
    void rewind();
    // Continues at `position` (from lastPosition of this stream). Duplicates are told by the
    // records handed out after the seek: from the first record of a time on (a trip's first),
    // the stream reads exactly as it did before.
    void seek(const StreamPosition& position);
    // The next record in time order (of equal times: input order, then place in the input).
    // False at the end.
    bool next(StreamRecord& record);
    // The position from which next() hands out the record it handed out last, and all after it.
    StreamPosition lastPosition() const;
    // The first input whose reading failed since the last rewind or seek (it was cut short or
    // could not be read again); its records after the failure are missing.
    std::optional<std::size_t> failedInput() const { return failed_; }

  private:
    struct Run;
    struct Cursor;
    void prepare();
    void load(std::size_t cursor, std::uint64_t offset);
    bool advance(std::size_t cursor);
    bool refill(Cursor& cursor);
    bool earlier(std::size_t a, std::size_t b) const;
    bool startsBefore(std::size_t run, const StreamPosition& position) const;
    void skipBefore(const StreamPosition& position);
    bool seenAtThisTime(const std::uint8_t* record, std::uint32_t time);

    std::uint32_t timeLimit_;
    std::size_t budget_;
    std::vector<std::unique_ptr<RecordSource>> sources_;
    std::vector<Run> runs_;
    std::vector<Cursor> cursors_;
    std::vector<std::uint8_t> pool_; // the cursors' buffers
    std::vector<std::size_t> heap_;  // cursors with a record, earliest first
    std::optional<std::size_t> failed_;
    std::array<std::uint8_t, RECORD_SIZE> current_{};
    std::size_t lastCursor_ = 0;
    std::uint64_t lastOffset_ = 0;
    std::uint32_t lastTime_ = 0;
    // The distinct records handed out at the current time, to drop exact duplicates.
    using Bytes = std::array<std::uint8_t, RECORD_SIZE>;
    std::uint32_t sameTime_ = 0;
    std::vector<Bytes> seenFew_;
    std::set<Bytes> seenMany_;
};

} // namespace records

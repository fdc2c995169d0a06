// SPDX-License-Identifier: GPL-2.0-or-later
// Finds each input's ascending runs of point records and merges them into one time-ordered stream.
#include "records/stream.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/platform.h"
#include "records/figuresbuilder.h"

namespace records {

namespace {

constexpr std::size_t kScanBlock = 64 * 1024;
// A run never needs more buffer than this: reads of this size already cost next to nothing.
constexpr std::size_t kMostPerRun = 64 * 1024;
// Up to this many distinct records of one time are compared one by one; more go to a set.
constexpr std::size_t kFewRecords = 16;

} // namespace

// Point records of one input, in file order, whose times never go down: [begin, end) in bytes.
struct RecordStream::Run {
    std::size_t input = 0;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint32_t firstTime = 0; // of the record at `begin`
};

// A run being read: its buffer and the record that it hands out next (its head).
struct RecordStream::Cursor {
    std::span<std::uint8_t> buffer;
    std::size_t position = 0;   // of the head in the buffer
    std::size_t filled = 0;     // bytes of the buffer that hold data
    std::uint64_t bufferAt = 0; // offset of buffer[0] in the input
    std::uint32_t time = 0;     // of the head
    std::uint64_t head() const { return bufferAt + position; }
};

std::uint64_t addToChecksum(std::uint64_t sum, const std::uint8_t* record) {
    // FNV-1a over 64-bit words: a changed byte anywhere changes the sum.
    for (std::size_t k = 0; k < RECORD_SIZE; k += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, record + k, 8);
        sum = (sum ^ word) * 1099511628211ULL;
    }
    return sum;
}

RecordStream::RecordStream(std::uint32_t timeLimit, std::size_t budget)
    : timeLimit_(timeLimit), budget_(budget) {}

RecordStream::~RecordStream() = default;

InputSummary RecordStream::add(std::unique_ptr<RecordSource> source) {
    const std::size_t input = sources_.size();
    InputSummary summary;
    summary.bytes = source->size();
    std::vector<std::uint8_t> block(kScanBlock);
    std::uint64_t offset = 0;
    bool open = false;
    std::uint32_t last = 0;
    while (true) {
        int error = 0;
        const std::size_t got = source->read(offset, block, error);
        if (error != 0) summary.error = platform::errorText(error);
        const std::size_t whole = got - got % RECORD_SIZE;
        for (std::size_t at = 0; at < whole; at += RECORD_SIZE) {
            const std::uint8_t* record = block.data() + at;
            ++summary.records;
            if (!isPointRecord(record, timeLimit_)) continue;
            ++summary.pointRecords;
            if (!records::usablePosition(decodeRecord(record))) ++summary.unusable;
            const std::uint32_t time = recordTime(record);
            if (!open || time < last) runs_.push_back({input, offset + at, 0, time});
            runs_.back().end = offset + at + RECORD_SIZE;
            open = true;
            last = time;
        }
        offset += whole;
        if (got < block.size()) break;
    }
    summary.trailing = summary.bytes > offset ? summary.bytes - offset : 0;
    sources_.push_back(std::move(source));
    cursors_.clear(); // buffers are shared out again for the new number of runs
    return summary;
}

void RecordStream::prepare() {
    if (cursors_.size() == runs_.size() && !runs_.empty()) return;
    cursors_.assign(runs_.size(), Cursor{});
    if (runs_.empty()) return;
    std::size_t perRun = std::min(kMostPerRun, budget_ / runs_.size());
    perRun = std::max(RECORD_SIZE, perRun - perRun % RECORD_SIZE);
    pool_.assign(perRun * runs_.size(), 0);
    pool_.shrink_to_fit();
    for (std::size_t k = 0; k < runs_.size(); ++k)
        cursors_[k].buffer = std::span<std::uint8_t>(pool_.data() + k * perRun, perRun);
}

bool RecordStream::refill(Cursor& cursor) {
    const Run& run = runs_[static_cast<std::size_t>(&cursor - cursors_.data())];
    cursor.bufferAt += cursor.filled;
    cursor.position = 0;
    cursor.filled = 0;
    if (cursor.bufferAt >= run.end) return false;
    const std::uint64_t left = run.end - cursor.bufferAt;
    const std::size_t wanted =
        left < cursor.buffer.size() ? static_cast<std::size_t>(left) : cursor.buffer.size();
    int error = 0;
    const std::size_t got =
        sources_[run.input]->read(cursor.bufferAt, cursor.buffer.first(wanted), error);
    cursor.filled = got - got % RECORD_SIZE;
    // Fewer bytes than the first reading found: the input changed or failed since.
    if (got < wanted && !failed_) failed_ = run.input;
    return cursor.filled != 0;
}

// Moves `cursor` to its next point record at or after its head; false at the end of its run.
bool RecordStream::advance(std::size_t index) {
    Cursor& cursor = cursors_[index];
    while (true) {
        if (cursor.position >= cursor.filled && !refill(cursor)) return false;
        const std::uint8_t* record = cursor.buffer.data() + cursor.position;
        if (isPointRecord(record, timeLimit_)) {
            cursor.time = recordTime(record);
            return true;
        }
        cursor.position += RECORD_SIZE;
    }
}

void RecordStream::load(std::size_t index, std::uint64_t offset) {
    Cursor& cursor = cursors_[index];
    cursor.bufferAt = offset;
    cursor.position = 0;
    cursor.filled = 0;
    if (advance(index)) heap_.push_back(index);
}

bool RecordStream::earlier(std::size_t a, std::size_t b) const {
    const Cursor& x = cursors_[a];
    const Cursor& y = cursors_[b];
    if (x.time != y.time) return x.time < y.time;
    if (runs_[a].input != runs_[b].input) return runs_[a].input < runs_[b].input;
    return x.head() < y.head();
}

void RecordStream::rewind() {
    prepare();
    heap_.clear();
    failed_.reset();
    seenFew_.clear();
    seenMany_.clear();
    for (std::size_t k = 0; k < cursors_.size(); ++k)
        load(k, runs_[k].begin);
    const auto later = [this](std::size_t a, std::size_t b) { return earlier(b, a); };
    std::make_heap(heap_.begin(), heap_.end(), later);
}

// True when the first record of `run` comes before the record of `position` in the stream.
bool RecordStream::startsBefore(std::size_t run, const StreamPosition& position) const {
    const Run& r = runs_[run];
    if (r.firstTime != position.time) return r.firstTime < position.time;
    if (r.input != position.input) return r.input < position.input;
    return r.begin < position.offset;
}

// Passes over every record before the one of `position` (after a rewind).
void RecordStream::skipBefore(const StreamPosition& position) {
    const auto later = [this](std::size_t a, std::size_t b) { return earlier(b, a); };
    while (!heap_.empty()) {
        const std::size_t index = heap_.front();
        Cursor& cursor = cursors_[index];
        const Run& run = runs_[index];
        const bool before = cursor.time != position.time  ? cursor.time < position.time
                            : run.input != position.input ? run.input < position.input
                                                          : cursor.head() < position.offset;
        if (!before) return;
        std::pop_heap(heap_.begin(), heap_.end(), later);
        cursor.position += RECORD_SIZE;
        if (advance(index)) {
            std::push_heap(heap_.begin(), heap_.end(), later);
        } else {
            heap_.pop_back();
        }
    }
}

void RecordStream::seek(const StreamPosition& position) {
    if (!position.complete) {
        rewind();
        skipBefore(position);
        return;
    }
    prepare();
    heap_.clear();
    failed_.reset();
    seenFew_.clear();
    seenMany_.clear();
    auto listed = position.started.begin();
    for (std::size_t k = 0; k < cursors_.size(); ++k) {
        if (listed != position.started.end() && listed->first == k) {
            load(k, (listed++)->second);
        } else if (!startsBefore(k, position)) {
            load(k, runs_[k].begin);
        }
    }
    // A heap with the earliest head on top.
    const auto later = [this](std::size_t a, std::size_t b) { return earlier(b, a); };
    std::make_heap(heap_.begin(), heap_.end(), later);
}

bool RecordStream::seenAtThisTime(const std::uint8_t* record, std::uint32_t time) {
    // Nearly always the first record of its second: nothing to compare with.
    if (seenFew_.empty() || time != sameTime_) {
        seenFew_.resize(1);
        std::memcpy(seenFew_[0].data(), record, RECORD_SIZE);
        if (!seenMany_.empty()) seenMany_.clear();
        sameTime_ = time;
        return false;
    }
    Bytes bytes;
    std::memcpy(bytes.data(), record, RECORD_SIZE);
    if (std::find(seenFew_.begin(), seenFew_.end(), bytes) != seenFew_.end()) return true;
    if (seenFew_.size() < kFewRecords) {
        seenFew_.push_back(bytes);
        return false;
    }
    return !seenMany_.insert(bytes).second;
}

bool RecordStream::next(StreamRecord& record) {
    if (heap_.empty()) return false;
    const auto later = [this](std::size_t a, std::size_t b) { return earlier(b, a); };
    // One run left (a download read alone): no heap to keep.
    const bool alone = heap_.size() == 1;
    if (!alone) std::pop_heap(heap_.begin(), heap_.end(), later);
    const std::size_t index = heap_.back();
    Cursor& cursor = cursors_[index];
    std::memcpy(current_.data(), cursor.buffer.data() + cursor.position, RECORD_SIZE);
    lastCursor_ = index;
    lastOffset_ = cursor.head();
    lastTime_ = cursor.time;
    record = {current_.data(), cursor.time, runs_[index].input, false};
    cursor.position += RECORD_SIZE;
    if (!advance(index)) {
        heap_.pop_back();
    } else if (!alone) {
        std::push_heap(heap_.begin(), heap_.end(), later);
    }
    record.duplicate = seenAtThisTime(current_.data(), record.time);
    return true;
}

StreamPosition RecordStream::lastPosition() const {
    StreamPosition position;
    if (runs_.empty()) return position;
    position.time = lastTime_;
    position.input = runs_[lastCursor_].input;
    position.offset = lastOffset_;
    for (std::size_t k = 0; k < runs_.size(); ++k) {
        // A run that has ended stands at or after its end.
        const std::uint64_t head =
            k == lastCursor_ ? lastOffset_ : std::min(cursors_[k].head(), runs_[k].end);
        if (head == runs_[k].begin || head == runs_[k].end) continue;
        if (position.started.size() == POSITION_RUNS) {
            position.started.clear();
            position.complete = false;
            break;
        }
        position.started.emplace_back(k, head);
    }
    return position;
}

} // namespace records

// SPDX-License-Identifier: GPL-2.0-or-later
// Writes a trip's files on threads of their own from its records read once into memory.
#include "exports/sidebyside.h"

#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>

namespace exports {

namespace {

constexpr std::size_t kOutputBufferSize = 128 * 1024;

// The records of a trip in memory for one writer: every forEach hands out the same records.
class SharedPoints : public TripPoints {
  public:
    explicit SharedPoints(const MemoryTripPoints& points) : points_(points) {}
    bool forEach(const Visitor& visit) override { return points_.forEachConst(visit); }
    std::span<const HeldPoint> held() const override { return points_.held(); }

  private:
    const MemoryTripPoints& points_;
};

void writeJob(FileJob& job, const records::Trip& trip, const MemoryTripPoints& points,
              records::LocalClock clock, const ExportDetails& details, std::FILE* err) {
    if (job.stream == nullptr) return;
    // The writers hand over large blocks: no second buffer.
    std::setvbuf(job.stream, nullptr, _IONBF, 0);
    SharedPoints shared(points);
    const TripExport e{trip, shared, clock, details};
    // Not zero-filled: the text buffer writes every byte before it hands it on.
    const auto output = std::make_unique_for_overwrite<char[]>(kOutputBufferSize);
    records::TextBuffer text({output.get(), kOutputBufferSize});
    text.attach(job.stream);
    text.everyWritten(WRITEBACK_INTERVAL, [&job] { (void)job.file->startWriteback(); });
    job.outcome = job.writer(e, text, err);
    text.flush();
    job.error = text.ok() ? 0 : (text.error() != 0 ? text.error() : EIO);
    if (job.outcome == WriteOutcome::Written && job.error == 0)
        job.error = job.file->startWriteback();
}

} // namespace

bool MemoryTripPoints::load(StreamTripPoints& source, std::size_t count) {
    points_.clear();
    // Room for them all at once: no copies and no page touched twice while they are read.
    points_.reserve(count);
    const bool complete = source.visitAll([this](std::uint32_t time, const records::KVdata& point) {
        points_.push_back({time, point});
    });
    view_ = points_;
    return complete;
}

bool MemoryTripPoints::forEach(const Visitor& visit) {
    return forEachConst(visit);
}

bool MemoryTripPoints::forEachConst(const Visitor& visit) const {
    for (const HeldPoint& point : view_)
        visit(point.time, point.data);
    return true;
}

void writeSideBySide(std::vector<FileJob>& jobs, const records::Trip& trip,
                     const MemoryTripPoints& points, const records::LocalClock& clock,
                     const ExportDetails& details, std::FILE* err) {
    std::vector<std::thread> threads;
    std::vector<std::size_t> here{0};
    for (std::size_t k = 1; k < jobs.size(); ++k) {
        try {
            threads.emplace_back(writeJob, std::ref(jobs[k]), std::cref(trip), std::cref(points),
                                 clock, std::cref(details), err);
        } catch (const std::system_error&) {
            here.push_back(k); // no thread to be had: written here after the first
        }
    }
    for (const std::size_t k : here)
        writeJob(jobs[k], trip, points, clock, details, err);
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace exports

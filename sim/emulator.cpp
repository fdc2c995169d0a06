// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated USB link: faults by exchange number, the reply queue, and the test interface of
// sim.h over the one emulated logger of the process.
#include "sim/emulator.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

#include "sim/reply_source.h"
#include "sim/scenario_file.h"

namespace sim {

namespace {

// Each fault kind maps to its own bit of the mask that faultsAt builds, so several faults can act
// on the same exchange.
constexpr unsigned bitOf(FaultKind kind) {
    return 1u << static_cast<unsigned>(kind);
}

bool has(unsigned faults, FaultKind kind) {
    return (faults & bitOf(kind)) != 0;
}

// An unset start never triggers; a set one lasts from that exchange on, so silentFrom 5 silences
// exchange 5 and every later one.
bool reached(const std::optional<std::uint32_t>& from, std::uint32_t exchange) {
    return from.has_value() && exchange >= *from;
}

// How each fault changes a reply; the changed byte always differs from the right one.
void corrupt(Packet& reply, unsigned faults) {
    // The command is read before WrongCommand flips its top bit, so the checks below still see the
    // true command.
    const std::uint8_t command = reply[0];
    // Only replies to reading (14) and writing (15) a part echo the page at byte 2 and the part at
    // byte 3 and carry a data CRC, so the remaining faults apply to them alone.
    const bool partReply = command == 14 || command == 15;
    if (has(faults, FaultKind::WrongCommand)) reply[0] ^= 0x80;
    if (!partReply) return;
    if (has(faults, FaultKind::WrongPage)) ++reply[2];
    if (has(faults, FaultKind::WrongPart)) --reply[3];
    // The data CRC is byte 4 of a read reply and byte 36 of a write reply; XOR with 0xFF changes
    // every bit of it.
    if (has(faults, FaultKind::BadDataCrc)) reply[command == 14 ? 4 : 36] ^= 0xFF;
    // Only a write reply carries the running page CRC, at byte 37.
    if (has(faults, FaultKind::BadPageCrc) && command == 15) reply[37] ^= 0xFF;
}

} // namespace

void Emulator::start(Scenario scenario) {
    scenario_ = std::move(scenario);
    device_.reset();
    device_.emplace(scenario_);
    // The device holds the log from here on, so this copy is emptied and freed.
    scenario_.log.clear();
    scenario_.log.shrink_to_fit();
    counters = Counters{};
    requests.clear();
    globalError = L"Success";
    exchange_ = 0;
    failNextRead_ = false;
    queueHead_ = 0;
    queueCount_ = 0;
    // Any reply source in play is dropped, so the link goes back to the device.
    replies_ = nullptr;
}

unsigned Emulator::faultsAt(std::uint32_t exchange) const {
    unsigned faults = 0;
    for (const Fault& fault : scenario_.faults) {
        // A fault covers `count` exchanges from its own: exchange 4 with count 2 acts on exchanges
        // 4 and 5, and count 0 never acts.
        if (exchange >= fault.exchange && exchange - fault.exchange < fault.count)
            faults |= bitOf(fault.kind);
    }
    return faults;
}

bool Emulator::unplugged() const {
    return reached(scenario_.unpluggedFrom, exchange_);
}

bool Emulator::silent() const {
    return reached(scenario_.silentFrom, exchange_);
}

int Emulator::write(const std::uint8_t* data, std::size_t length, std::wstring& error) {
    // A playing reply source takes the whole write; nothing is counted or recorded here.
    if (replies_ != nullptr) return replies_->write(data, length, error);
    ++counters.writes;
    // Requests are recorded only up to the limit, while counters.writes keeps counting.
    if (requests.size() < REQUEST_RECORD_LIMIT) requests.emplace_back(data, data + length);
    // Only writes advance the exchange number, and start() resets it, so the first write of a run
    // is exchange 1.
    ++exchange_;
    const unsigned faults = faultsAt(exchange_);
    // A failing write never reaches the device, so it neither stores data nor answers.
    if (unplugged() || has(faults, FaultKind::WriteFails)) {
        error = UNPLUGGED_TEXT;
        return -1;
    }
    // A short report is zero-padded and a long one cut, so the device always sees a whole packet.
    Packet request{};
    std::memcpy(request.data(), data, std::min(length, request.size()));
    Packet reply;
    const bool answers = device_->handle(request, reply);
    // FailedRead is noted even when the device does not answer; answer() then drops the reply and
    // the next read fails once.
    failNextRead_ = has(faults, FaultKind::FailedRead);
    if (answers) answer(reply, faults);
    // SIGINT is raised after the reply is queued, so the program's interrupt handling runs with
    // the reply already waiting.
    if (has(faults, FaultKind::Interrupt)) std::raise(SIGINT);
    return static_cast<int>(length);
}

void Emulator::answer(Packet reply, unsigned faults) {
    if (silent() || failNextRead_ || has(faults, FaultKind::LostReply)) return;
    corrupt(reply, faults);
    // LateReply holds the reply for one read: the first read returns 0 and the second delivers it.
    enqueue(reply, has(faults, FaultKind::LateReply) ? 1 : 0);
}

// A device buffers only a few reports; when the host never reads, the oldest are lost.
void Emulator::enqueue(const Packet& reply, unsigned heldReads) {
    // With all 16 slots full, the oldest reply is dropped to make room for the 17th.
    if (queueCount_ == QUEUE_SIZE) {
        queueHead_ = (queueHead_ + 1) % QUEUE_SIZE;
        --queueCount_;
    }
    queue_[(queueHead_ + queueCount_) % QUEUE_SIZE] = Queued{reply, heldReads};
    ++queueCount_;
}

int Emulator::read(std::uint8_t* data, std::size_t length, std::wstring& error) {
    if (replies_ != nullptr) return replies_->read(data, length, error);
    ++counters.reads;
    if (unplugged() || failNextRead_) {
        failNextRead_ = false;
        error = UNPLUGGED_TEXT;
        return -1;
    }
    // While the logger is silent, replies that were already queued stay queued and are not
    // delivered.
    if (silent() || queueCount_ == 0) return 0;
    Queued& next = queue_[queueHead_];
    // Only the head is examined, so a held reply also holds back every reply behind it.
    if (next.heldReads > 0) {
        --next.heldReads;
        return 0;
    }
    // Bytes beyond `length` are lost, because the whole reply leaves the queue.
    const std::size_t count = std::min(length, next.reply.size());
    std::memcpy(data, next.reply.data(), count);
    queueHead_ = (queueHead_ + 1) % QUEUE_SIZE;
    --queueCount_;
    return static_cast<int>(count);
}

namespace {
Emulator& instance() {
    static Emulator single;
    return single;
}
} // namespace

Emulator& emulator() {
    Emulator& single = instance();
    // The first use starts the emulator from the environment's scenario; reset() below skips that
    // by starting it directly.
    if (!single.started()) single.start(scenarioFromEnvironment(stderr));
    return single;
}

void reset(const Scenario& scenario) {
    instance().start(scenario);
}

const std::vector<std::vector<std::uint8_t>>& requests() {
    return emulator().requests;
}

const Counters& counters() {
    return emulator().counters;
}

// Like every getter here, this goes through emulator(), so calling it before any start loads the
// environment's scenario.
const std::map<std::uint16_t, std::array<std::uint8_t, 4096>>& flash() {
    return emulator().device().flash();
}

const std::map<std::uint16_t, unsigned>& pageWrites() {
    return emulator().device().pageWrites();
}

bool finishReceived() {
    return emulator().device().finishReceived();
}

const std::vector<std::uint8_t>& logMemory() {
    return emulator().device().logMemory();
}

} // namespace sim

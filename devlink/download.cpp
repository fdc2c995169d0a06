// SPDX-License-Identifier: GPL-2.0-or-later
// The log download: one CMD_READ_PART exchange per 32-byte part, echo and CRC-8 checked, each
// page handed on once its last part has been accepted.
#include "devlink/download.h"

#include <array>
#include <cstring>
#include <optional>

#include "platform/interrupt.h"

namespace devlink {

namespace {

enum class Reply { Accepted, Missing, Failed, WrongEcho, Stale, BadCrc };

// Reply bytes 0 to 36: echo, CRC-8 and the part's 32 bytes.
constexpr int REPLY_PART_END = 5 + static_cast<int>(PART_SIZE);

bool echoes(const Packet& reply, std::uint16_t address, std::uint8_t part) {
    return reply[0] == CMD_READ_PART && platform::getBE16(reply.data(), 1) == address &&
           reply[3] == part;
}

// The part asked for right before (address, part): the one a late reply may still answer.
bool echoesPrevious(const Packet& reply, std::uint16_t address, std::uint8_t part) {
    if (part > 0) return echoes(reply, address, static_cast<std::uint8_t>(part - 1));
    return address > LOG_FIRST_PAGE && echoes(reply, static_cast<std::uint16_t>(address - 1),
                                              static_cast<std::uint8_t>(PARTS_PER_PAGE - 1));
}

void sendRequest(Connection& link, std::uint16_t address, std::uint8_t part) {
    auto& request = link.outputBuffer;
    request[0] = 0;
    request[1] = CMD_READ_PART;
    platform::putBE16(request.data(), 2, address);
    request[4] = part;
    link.sendPacket();
}

Reply readReply(Connection& link, std::uint16_t address, std::uint8_t part,
                const DownloadCallbacks& callbacks) {
    const auto& reply = link.inputBuffer;
    const int got = link.receivePacket(link.inputBuffer.data(), READ_PART_TIMEOUT_MS);
    if (got == 0) return Reply::Missing;
    if (got < 0) return Reply::Failed;
    // A reply that ends before the part's last byte leaves an earlier reply's bytes behind it in
    // the buffer, which could pass for this part: it is no answer to this request.
    if (got < REPLY_PART_END) return Reply::WrongEcho;
    if (!echoes(reply, address, part))
        return echoesPrevious(reply, address, part) ? Reply::Stale : Reply::WrongEcho;
    const std::uint8_t crc = crc8Over(reply.data() + 5, PART_SIZE);
    if (crc != reply[4]) {
        if (callbacks.crcError) callbacks.crcError(crc, reply[4]);
        return Reply::BadCrc;
    }
    return Reply::Accepted;
}

// Counts the ways the logger can fail to give a usable reply, and says when to stop asking.
class Patience {
  public:
    std::optional<DeviceFault> judge(Reply reply) {
        if (reply == Reply::Failed) {
            if (failures_.note(-1)) return DeviceFault::Gone;
            return std::nullopt;
        }
        failures_.note(reply == Reply::Missing ? 0 : 1);
        if (reply == Reply::Missing) {
            if (++silent_ >= SILENT_REQUEST_LIMIT) return DeviceFault::Silent;
            return std::nullopt;
        }
        silent_ = 0;
        // A stale reply is a wrong one too: a logger that sends nothing else must not hold the
        // download for ever.
        if (reply == Reply::WrongEcho || reply == Reply::Stale) {
            if (++wrong_ >= WRONG_REPLY_LIMIT) return DeviceFault::Confused;
            return std::nullopt;
        }
        wrong_ = 0;
        if (reply == Reply::BadCrc && ++error_ > CRC_ERROR_BUDGET)
            return DeviceFault::CrcBudgetSpent;
        return std::nullopt;
    }

  private:
    FailedReads failures_;
    unsigned silent_ = 0;
    unsigned wrong_ = 0;
    unsigned error_ = 0; // CRC errors of the whole download, never reset
};

std::string faultText(DeviceFault fault) {
    switch (fault) {
    case DeviceFault::CrcBudgetSpent:
        return "the logger sent " + std::to_string(CRC_ERROR_BUDGET + 1) +
               " parts with a wrong CRC-8";
    case DeviceFault::Silent:
        return "the logger stopped answering (no reply to " + std::to_string(SILENT_REQUEST_LIMIT) +
               " requests in a row)";
    case DeviceFault::Gone:
        return "the logger stopped answering (" + std::to_string(FAILED_READ_LIMIT) +
               " failed reads in a row): check that it is still plugged in and switched on";
    case DeviceFault::Confused:
        return "the logger sent " + std::to_string(WRONG_REPLY_LIMIT) +
               " replies in a row that do not match the request";
    case DeviceFault::None:
        break;
    }
    return {};
}

DownloadResult ended(DownloadEnd end, unsigned pages, DeviceFault fault = DeviceFault::None) {
    return {end, fault, pages, faultText(fault)};
}

} // namespace

DownloadResult downloadLog(Connection& link, const DownloadCallbacks& callbacks) {
    std::uint16_t address = LOG_FIRST_PAGE;
    std::uint8_t part = 0;
    std::array<std::uint8_t, PAGE_SIZE> buff{};
    const platform::InterruptGuard ctrlC;
    Patience patience;
    bool send = true;
    while (address <= LOG_LAST_PAGE) {
        const unsigned stored = address - LOG_FIRST_PAGE;
        if (platform::interruptRequested()) return ended(DownloadEnd::Interrupted, stored);
        if (send) sendRequest(link, address, part);
        const Reply reply = readReply(link, address, part, callbacks);
        // After a stale reply the answer to this request may be next in the queue: read again.
        send = reply != Reply::Stale;
        if ((reply == Reply::Missing || reply == Reply::Failed) && callbacks.noReply)
            callbacks.noReply();
        if (const auto fault = patience.judge(reply))
            return ended(DownloadEnd::DeviceFailure, stored, *fault);
        if (reply != Reply::Accepted) continue;
        std::memcpy(buff.data() + PART_SIZE * part, link.inputBuffer.data() + 5, PART_SIZE);
        if (part < PARTS_PER_PAGE - 1) {
            ++part;
            continue;
        }
        part = 0;
        ++address;
        if (callbacks.progress) callbacks.progress(stored + 1, LOG_PAGES);
        if (!callbacks.page(buff.data(), stored)) return ended(DownloadEnd::SinkFailure, stored);
        // From now on the request tells the logger that a page has been stored.
        link.outputBuffer[5] = 1;
    }
    // Ctrl-C during the last exchange: the log is whole, but the user asked to stop.
    if (platform::interruptRequested()) return ended(DownloadEnd::Interrupted, LOG_PAGES);
    return ended(DownloadEnd::Complete, LOG_PAGES);
}

} // namespace devlink

// SPDX-License-Identifier: GPL-2.0-or-later
// Discovery, opening and identification of the logger, and its printed device card.
#include <hidapi/hidapi.h>

#include "devlink/devlink.h"
#include "platform/platform.h"

namespace devlink {

std::string deviceIdText(const QueryInfo& info) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X", unsigned{info.MAC[0]},
                  unsigned{info.MAC[1]}, unsigned{info.MAC[2]}, unsigned{info.MAC[3]},
                  unsigned{info.MAC[4]});
    return text;
}

std::string versionText(const std::array<std::uint8_t, 2>& version) {
    return std::to_string(unsigned{version[0]}) + "." + std::to_string(unsigned{version[1]});
}

// Frees the previous enumeration before enumerating again, so repeated searches do not leak.
// device_info_ is the head of hidapi's list of matching devices. It is null when no logger answers
// to VENDOR_ID and PRODUCT_ID, or when hidapi could not be loaded.
bool Connection::findDevice() {
    if (device_info_ != nullptr) hid_free_enumeration(device_info_);
    device_info_ = hid_enumerate(VENDOR_ID, PRODUCT_ID);
    return device_info_ != nullptr;
}

// Flushes out before writing to err, so that on a shared terminal the message follows whatever was
// already printed.
void Connection::reportNotFound(const char* program) const {
    std::fflush(out);
#ifdef __linux__
    std::fprintf(err,
                 "%s: no Korvane plus logger found: check that it is plugged in by USB and "
                 "switched on, and that the udev rule "
                 "/usr/lib/udev/rules.d/70-korvane-logger.rules is installed\n",
                 program);
#else
    std::fprintf(err,
                 "%s: no Korvane plus logger found: check that it is plugged in by USB and "
                 "switched on\n",
                 program);
#endif
    std::fflush(err);
}

// Needs findDevice first and opens the first enumerated logger. With passSerial it asks hidapi for
// that entry's serial number; without it, hidapi picks by vendor and product alone.
bool Connection::openDevice(bool passSerial, bool reportFailures) {
    if (device_info_ == nullptr) return false;
    const wchar_t* serial = passSerial ? device_info_->serial_number : nullptr;
    device_ = hid_open(device_info_->vendor_id, device_info_->product_id, serial);
    if (device_ == nullptr && reportFailures) {
        std::fputs("Failed to open device!\n", out);
        std::fflush(out);
        std::fprintf(err, "Cannot open the logger: %s\n", openFailure().c_str());
#ifdef __linux__
        std::fputs("Without root, the logger needs the udev rule 70-korvane-logger.rules "
                   "(see the README, \"Using the logger without root\").\n",
                   err);
#endif
        std::fflush(err);
    }
    return device_ != nullptr;
}

// hid_error(nullptr) is hidapi's last global error, or the loader's text when hidapi itself is
// missing. An empty text gets a fixed wording instead.
std::string Connection::openFailure() {
    const std::string reason = platform::narrowText(hid_error(nullptr));
    return reason.empty() ? std::string("no reason given by the HID library") : reason;
}

// Byte 0 is the report number, 0, that hidapi expects first; byte 1 is the command. Each round
// sends the query again. A failed send is only reported and does not end the loop.
QueryResult Connection::queryDevice(bool reportFailures) {
    outputBuffer[0] = 0;
    outputBuffer[1] = CMD_QUERY;
    FailedReads failures;
    for (;;) {
        if (sendPacket() == -1 && reportFailures) {
            const std::string reason = platform::narrowText(hid_error(device_));
            std::fprintf(out, "Send error: %s\n",
                         reason.empty() ? "unknown error" : reason.c_str());
            std::fflush(out);
        }
        const int got = receivePacket(PacketFromPC.Contents.data(), QUERY_TIMEOUT_MS);
        // A reply whose first byte is not CMD_QUERY, such as the late answer to an earlier
        // command, is ignored and the query is repeated.
        if (got > 0 && PacketFromPC.Contents[0] == CMD_QUERY) return QueryResult::Identified;
        // Time-outs stay unbounded (a logger may take long to wake); failed reads do not.
        if (failures.note(got)) {
            reportDeviceGone(err);
            return QueryResult::DeviceGone;
        }
    }
}

// Reads the reply that queryDevice left in PacketFromPC, so it is meaningful only after
// Identified. The hours are whole hours by integer division: 7300 s prints as 2 h.
void Connection::printDeviceCard() {
    const QueryInfo q = PacketFromPC.query();
    std::fprintf(out, "\r\n\r\nKorvane+ found \r\n\tID : %s \r\n", deviceIdText(q).c_str());
    std::fprintf(out, "\tBattery : %u mV\r\n", unsigned{q.Battery});
    std::fprintf(out, "\tHW: %s \r\n", versionText(q.HW).c_str());
    std::fprintf(out, "\tSW: %s \r\n", versionText(q.SW).c_str());
    // Printed unsigned: a total time above 2^31 s must not show as negative.
    std::fprintf(out, "\tTotal time : %lu sec = %lu h \r\n\r\n",
                 static_cast<unsigned long>(q.GlobalTime),
                 static_cast<unsigned long>(q.GlobalTime / 3600U));
    std::fflush(out);
}

// Reads at most one packet, waiting DRAIN_TIMEOUT_MS, and discards both it and any failure.
void Connection::drainReply() {
    receivePacket(PacketFromPC.Contents.data(), DRAIN_TIMEOUT_MS);
}

} // namespace devlink

// SPDX-License-Identifier: GPL-2.0-or-later
// Packets, byte order and CRC-8 of the logger protocol, and the connection's raw exchanges.
#include "devlink/devlink.h"

#include <hidapi/hidapi.h>

#include "platform/platform.h"

namespace devlink {

// The step depends only on data XOR crc, so the running CRC and the new byte are folded into one
// value before any bit is tested.
std::uint8_t CRC8(std::uint8_t data, std::uint8_t crc) {
    // CRC-8/MAXIM, one byte at a time: the CRCs of the eight single-bit bytes, XORed for each set
    // bit, with no table and no loop over bits.
    const auto x = static_cast<std::uint8_t>(data ^ crc);
    std::uint8_t result = 0;
    if ((x & 0x01U) != 0) result ^= 0x5E;
    if ((x & 0x02U) != 0) result ^= 0xBC;
    if ((x & 0x04U) != 0) result ^= 0x61;
    if ((x & 0x08U) != 0) result ^= 0xC2;
    if ((x & 0x10U) != 0) result ^= 0x9D;
    if ((x & 0x20U) != 0) result ^= 0x23;
    if ((x & 0x40U) != 0) result ^= 0x46;
    if ((x & 0x80U) != 0) result ^= 0x8C;
    return result;
}

// With length 0 the start value comes back unchanged; passing one call's result as the next call's
// `crc` gives the CRC of both runs joined.
std::uint8_t crc8Over(const std::uint8_t* bytes, std::size_t length, std::uint8_t crc) {
    for (std::size_t i = 0; i < length; ++i)
        crc = CRC8(bytes[i], crc);
    return crc;
}

// Offsets are fixed: command 0, battery 1-2, MAC 3-7, HW 8-9, SW 10-11, GlobalTime 12-15,
// MaxLogBook 16-17 and Logo 18. Byte 0 is copied but not checked, so any buffer decodes.
QueryInfo USB_HID_BOOTLOADER_COMMAND::query() const {
    const std::uint8_t* bytes = Contents.data();
    QueryInfo info;
    info.Command = bytes[0];
    info.Battery = platform::getLE16(bytes, 1);
    for (std::size_t i = 0; i < info.MAC.size(); ++i)
        info.MAC[i] = bytes[3 + i];
    info.HW = {bytes[8], bytes[9]};
    info.SW = {bytes[10], bytes[11]};
    info.GlobalTime = platform::getLE32(bytes, 12);
    info.MaxLogBook = platform::getLE16(bytes, 16);
    info.Logo = bytes[18];
    return info;
}

Connection::Connection(std::FILE* outStream, std::FILE* errStream)
    : out(outStream), err(errStream) {}

Connection::~Connection() {
    closeDevice();
    if (device_info_ != nullptr) hid_free_enumeration(device_info_);
}

bool Connection::initLibrary() {
    return hid_init() == 0;
}

void Connection::exitLibrary() {
    hid_exit();
}

// Without an open device it returns -1, the same value hidapi gives for a failure, so callers
// handle both alike.
int Connection::sendPacket() {
    if (device_ == nullptr) return -1;
    return hid_write(device_, outputBuffer.data(), outputBuffer.size());
}

int Connection::receivePacket(std::uint8_t* reply, int timeoutMs) {
    if (device_ == nullptr) return -1;
    return hid_read_timeout(device_, reply, PACKET_SIZE, timeoutMs);
}

void Connection::closeDevice() {
    if (device_ != nullptr) hid_close(device_);
    device_ = nullptr;
}

// Any result of 0 or more, time-outs included, restarts the count. A failure pauses first and then
// counts: the 30th failure in a row returns true, and later failures keep returning true until a
// read succeeds.
bool FailedReads::note(int readResult) {
    if (readResult >= 0) {
        count_ = 0;
        return false;
    }
    ++count_;
    platform::sleepMicroseconds(FAILED_READ_PAUSE_US);
    return count_ >= FAILED_READ_LIMIT;
}

void reportDeviceGone(std::FILE* err) {
    std::fprintf(err,
                 "\nThe logger stopped answering (%u failed reads in a row): check that it is "
                 "still plugged in and switched on.\n",
                 FAILED_READ_LIMIT);
    // Flushed so the message shows at once even when `err` is buffered.
    std::fflush(err);
}

} // namespace devlink

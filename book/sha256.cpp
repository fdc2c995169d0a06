// SPDX-License-Identifier: GPL-2.0-or-later
// SHA-256 from a well-kept library: nettle on POSIX, the system's BCrypt on Windows.
#include "book/sha256.h"

#include <array>
#include <cstddef>

#ifdef _WIN32
// windows.h first: bcrypt.h uses its types without including it.
#include <windows.h>

#include <bcrypt.h>

#include "book/store.h"
#else
#include <nettle/sha2.h>
#endif

namespace book {

namespace {

constexpr std::size_t kDigestSize = 32;

std::string hex(const std::array<std::uint8_t, kDigestSize>& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * kDigestSize);
    for (const std::uint8_t byte : digest) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

} // namespace

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, kDigestSize> digest{};
#ifdef _WIN32
    // BCryptHash (Windows 10 and later) hashes in one call; images are at most a few MiB. The
    // algorithm is opened by name: mingw-w64's headers lack the SHA-256 pseudo-handle.
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (status >= 0) {
        status = BCryptHash(algorithm, nullptr, 0, const_cast<PUCHAR>(bytes.data()),
                            static_cast<ULONG>(bytes.size()), digest.data(),
                            static_cast<ULONG>(kDigestSize));
        BCryptCloseAlgorithmProvider(algorithm, 0);
    }
    if (status < 0) throw BookError("the system's SHA-256 (BCrypt) failed");
#else
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), bytes.data());
    sha256_digest(&context, kDigestSize, digest.data());
#endif
    return hex(digest);
}

} // namespace book

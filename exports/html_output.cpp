// SPDX-License-Identifier: GPL-2.0-or-later
// Writing the report file safely, and its escaping and number texts.
#include "exports/html_output.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/platform.h"

namespace exports {

// Non-finite values print as 0. Otherwise the value is written in fixed notation, then trailing
// zeros and a bare point are dropped: 2.50 becomes "2.5" and 3.00 becomes "3". Because -0.001 at
// two decimals trims to "-0", that case becomes "0". A failed to_chars also writes "0".
void appendNumber(std::string& out, double value, int decimals) {
    if (!std::isfinite(value)) value = 0;
    char text[64];
    auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc{}) {
        out += '0';
        return;
    }
    char* end = result.ptr;
    if (decimals > 0) {
        while (end[-1] == '0')
            --end;
        if (end[-1] == '.') --end;
    }
    std::string_view digits(text, static_cast<std::size_t>(end - text));
    if (digits == "-0") digits = "0";
    out += digits;
}

// Escaping these five characters lets the text stand in element content and in single- or
// double-quoted attribute values.
void appendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
}

// Letters, digits, "-._~" and '/' pass unchanged. Every other byte becomes %XX in uppercase hex,
// so a space gives %20 and the UTF-8 bytes of "é" give %C3%A9.
void appendHrefPath(std::string& out, std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                           byte == '_' || byte == '~' || byte == '/';
        if (plain) {
            out += c;
        } else if (byte == '\\') {
            out += '/'; // a Windows separator in a relative name
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
}

OutputFile::~OutputFile() {
    discard();
}

// Any earlier file is discarded first, and the error and buffer are reset. errno is cleared so
// that fail() reports EIO when the open sets no error number.
bool OutputFile::open(std::string finalPath) {
    discard();
    finalPath_ = std::move(finalPath);
    error_.clear();
    buffer_.clear();
    buffer_.reserve(kBlock + 16 * 1024);
    errno = 0;
    open_ = file_.open(finalPath_) != nullptr;
    if (!open_) fail(finalPath_, errno);
    return open_;
}

// Bytes are written only while the file is open and no failure is recorded. The buffer is cleared
// either way, so it does not grow after a failure.
void OutputFile::flush() {
    if (open_ && error_.empty() && !buffer_.empty() &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), file_.stream()) != buffer_.size()) {
        fail(finalPath_, errno);
    }
    buffer_.clear();
}

// Failures name the final file, the one the user looks for, never the temporary one.
void OutputFile::fail(const std::string& path, int error) {
    if (!error_.empty()) return; // the first failure is the one to report
    error_ = "cannot write " + path + ": " + platform::errorText(error != 0 ? error : EIO);
}

// Without a successful open, the call only records an error. Otherwise it flushes and marks the
// file closed. After any earlier failure it discards the file instead of committing it.
bool OutputFile::commit() {
    if (!open_) {
        if (error_.empty()) error_ = "cannot write " + finalPath_ + ": not open";
        return false;
    }
    flush();
    open_ = false;
    if (!error_.empty()) {
        file_.discard();
        return false;
    }
    // Replaces an older index.html in one step, on Windows too.
    const int error = file_.commit();
    if (error != 0) fail(finalPath_, error);
    return error == 0;
}

// Also run by open() and the destructor, so an uncommitted file never stays behind the object.
void OutputFile::discard() {
    open_ = false;
    file_.discard();
}

} // namespace exports

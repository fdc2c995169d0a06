// SPDX-License-Identifier: GPL-2.0-or-later
// Record sources over files and over bytes read once into memory from pipes and standard input.
#include "records/source.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/platform.h"
#include "records/rawdata.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace records {

namespace {

namespace fs = std::filesystem;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// What tells a file apart from the same name with other contents: its size and its last change.
struct Identity {
    std::uint64_t size = 0;
    fs::file_time_type written{};
    bool operator==(const Identity&) const = default;
};

bool identify(const std::string& path, Identity& identity, std::error_code& error) {
    identity.size = fs::file_size(path, error);
    if (error) return false;
    identity.written = fs::last_write_time(path, error);
    return !error;
}

class FileSource : public RecordSource {
  public:
    FileSource(std::string path, File file, Identity identity)
        : path_(std::move(path)), file_(std::move(file)), identity_(identity) {}

    std::uint64_t size() const override { return identity_.size; }

    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> buffer, int& error) override {
        if (offset >= identity_.size) return 0;
        errno = 0;
        if (!seekTo(file_.get(), offset)) {
            error = errno != 0 ? errno : EIO;
            return 0;
        }
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file_.get());
        if (got < buffer.size() && std::ferror(file_.get()) != 0) {
            error = errno != 0 ? errno : EIO;
            std::clearerr(file_.get());
            return 0;
        }
        return got;
    }

    std::string changed() const override {
        Identity now;
        std::error_code error;
        if (!identify(path_, now, error)) return platform::errorText(error.value());
        return now == identity_ ? std::string() : "it changed since it was read";
    }

  private:
    std::string path_;
    File file_;
    Identity identity_;
};

class MemorySource : public RecordSource {
  public:
    explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    std::uint64_t size() const override { return bytes_.size(); }

    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> buffer, int&) override {
        if (offset >= bytes_.size()) return 0;
        const std::size_t from = static_cast<std::size_t>(offset);
        const std::size_t count = std::min(buffer.size(), bytes_.size() - from);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(from), count, buffer.begin());
        return count;
    }

    std::string changed() const override { return {}; }

  private:
    std::vector<std::uint8_t> bytes_;
};

// Reads `stream` to its end into memory, at most MEMORY_INPUT_LIMIT bytes.
std::unique_ptr<RecordSource> readIntoMemory(std::FILE* stream, std::string& error) {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> block(64 * 1024);
    while (true) {
        errno = 0;
        const std::size_t got = std::fread(block.data(), 1, block.size(), stream);
        if (bytes.size() + got > MEMORY_INPUT_LIMIT) {
            error = "longer than 64 MiB, the most read from a pipe or standard input";
            return nullptr;
        }
        bytes.insert(bytes.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
        if (got == block.size()) continue;
        if (std::ferror(stream) != 0) {
            error = platform::errorText(errno != 0 ? errno : EIO);
            return nullptr;
        }
        return memorySource(std::move(bytes));
    }
}

} // namespace

std::unique_ptr<RecordSource> memorySource(std::vector<std::uint8_t> bytes) {
    return std::make_unique<MemorySource>(std::move(bytes));
}

std::unique_ptr<RecordSource> openSource(const std::string& path, std::string& error) {
    if (path == "-") {
#ifdef _WIN32
        // The C runtime would otherwise turn "\r\n" into "\n" and stop at a 0x1A byte.
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        return readIntoMemory(stdin, error);
    }
    // A folder opens on Linux but reads as an error; say plainly what it is.
    if (platform::isDirectory(path.c_str())) {
        error = platform::errorText(EISDIR);
        return nullptr;
    }
    errno = 0;
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = platform::errorText(errno != 0 ? errno : ENOENT);
        return nullptr;
    }
    std::error_code failed;
    Identity identity;
    if (!fs::is_regular_file(path, failed) || !identify(path, identity, failed))
        return readIntoMemory(file.get(), error);
    // Reads go to the records' own buffers: no second buffer, and seeks cost nothing.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return std::make_unique<FileSource>(path, std::move(file), identity);
}

} // namespace records

// SPDX-License-Identifier: GPL-2.0-or-later
// Files written under a temporary name and renamed when whole, with the temporaries registered so
// that an interrupt, a later run or a failed write never leaves one behind under a final name.
#include "platform/safefile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

int lastError() {
    return errno != 0 ? errno : EIO;
}

// The temporaries that a signal removes. Fixed storage: the handler may neither allocate nor lock.
constexpr int kSlots = 32;
constexpr std::size_t kSlotPathSize = 1024;
volatile std::sig_atomic_t slotUsed[kSlots] = {};
char slotPath[kSlots][kSlotPathSize] = {};

int registerTemporary(const std::string& path) {
    if (path.size() >= kSlotPathSize) return -1;
    for (int k = 0; k < kSlots; ++k) {
        if (slotUsed[k] != 0) continue;
        std::memcpy(slotPath[k], path.c_str(), path.size() + 1);
        slotUsed[k] = 1;
        return k;
    }
    // More temporaries at once than slots: the extra ones are still removed on every other path.
    return -1;
}

void unregisterTemporary(int& slot) {
    if (slot >= 0) slotUsed[slot] = 0;
    slot = -1;
}

bool isRegistered(const std::string& path) {
    for (int k = 0; k < kSlots; ++k) {
        if (slotUsed[k] != 0 && path == slotPath[k]) return true;
    }
    return false;
}

void removeRegistered() {
    for (int k = 0; k < kSlots; ++k) {
        if (slotUsed[k] == 0) continue;
#ifdef _WIN32
        DeleteFileA(slotPath[k]);
#else
        unlink(slotPath[k]);
#endif
        slotUsed[k] = 0;
    }
}

bool isSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The length of the folder part of `path`, its last separator included (0 without a folder).
std::size_t folderLength(const std::string& path) {
    for (std::size_t k = path.size(); k > 0; --k) {
        if (isSeparator(path[k - 1])) return k;
    }
    return 0;
}

// The process id in a temporary's name ".NAME.PID.tmp", or 0 when the name is not of that form.
unsigned long temporaryOwner(const std::string& name) {
    constexpr std::string_view suffix = ".tmp";
    if (name.size() < 1 + 1 + 1 + 1 + suffix.size() || name[0] != '.') return 0;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return 0;
    const std::size_t end = name.size() - suffix.size();
    std::size_t begin = end;
    while (begin > 0 && name[begin - 1] >= '0' && name[begin - 1] <= '9')
        --begin;
    // At least one digit, a dot before them and a name of at least one character before that.
    if (begin == end || end - begin > 10 || begin < 3 || name[begin - 1] != '.') return 0;
    unsigned long pid = 0;
    for (std::size_t k = begin; k < end; ++k)
        pid = pid * 10 + static_cast<unsigned long>(name[k] - '0');
    return pid;
}

bool processRuns(unsigned long pid) {
#ifdef _WIN32
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return !ended;
#else
    if (pid > static_cast<unsigned long>(INT32_MAX)) return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
#endif
}

void syncFolderOf(const std::string& path) {
#ifndef _WIN32
    const std::size_t length = folderLength(path);
    const std::string folder = length == 0 ? std::string(".") : path.substr(0, length);
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return;
    // Some file systems cannot sync a folder; the rename has been made all the same.
    (void)fsync(handle);
    ::close(handle);
#else
    // MoveFileEx with write-through has put the rename on the disk already.
    (void)path;
#endif
}

int openDescriptor(const std::string& path, bool exclusive, unsigned mode) {
#ifdef _WIN32
    (void)mode;
    const int flags = _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | (exclusive ? _O_EXCL : 0);
    return _open(path.c_str(), flags, _S_IREAD | _S_IWRITE);
#else
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (exclusive ? O_EXCL : 0);
    return ::open(path.c_str(), flags, static_cast<mode_t>(mode));
#endif
}

// `mode`, narrowed to what the existing file `path` allows (its owner-only stays owner-only).
unsigned narrowedMode(const std::string& path, unsigned mode) {
#ifndef _WIN32
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) return mode & status.st_mode & 0777U;
#else
    (void)path;
#endif
    return mode;
}

int syncDescriptor(int handle) {
#ifdef _WIN32
    return _commit(handle) == 0 ? 0 : lastError();
#else
    return fsync(handle) == 0 ? 0 : lastError();
#endif
}

int closeDescriptor(int handle) {
#ifdef _WIN32
    return _close(handle) == 0 ? 0 : lastError();
#else
    return ::close(handle) == 0 ? 0 : lastError();
#endif
}

void removeFile(const std::string& path) {
    (void)std::remove(path.c_str());
}

#ifdef _WIN32
BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    removeRegistered();
    ExitProcess(INTERRUPTED_STATUS);
    return TRUE;
}
#else
extern "C" void onEndingSignal(int signal) {
    removeRegistered();
    _exit(128 + signal);
}
#endif

} // namespace

std::string temporaryNameFor(const std::string& finalPath) {
    const std::size_t length = folderLength(finalPath);
    return finalPath.substr(0, length) + "." + finalPath.substr(length) + "." +
           std::to_string(processId()) + ".tmp";
}

SafeFile::~SafeFile() {
    discard();
}

std::FILE* SafeFile::create(const std::string& finalPath, const std::string& temporary,
                            bool exclusive, unsigned mode) {
    if (isDirectory(finalPath.c_str())) {
        errno = EISDIR;
        return nullptr;
    }
    errno = 0;
    mode = narrowedMode(finalPath, mode);
    int handle = openDescriptor(temporary, exclusive, mode);
    // Our name in use: a leftover of an earlier process that had our id, unless it is ours now.
    if (handle < 0 && exclusive && errno == EEXIST && !isRegistered(temporary)) {
        removeFile(temporary);
        handle = openDescriptor(temporary, exclusive, mode);
    }
    if (handle < 0) return nullptr;
    final_ = finalPath;
    temporary_ = temporary;
    descriptor_ = handle;
    if (!keep_) slot_ = registerTemporary(temporary);
#ifdef _WIN32
    const int copy = _dup(handle);
    stream_ = copy < 0 ? nullptr : _fdopen(copy, "wb");
#else
    const int copy = dup(handle);
    stream_ = copy < 0 ? nullptr : fdopen(copy, "wb");
#endif
    if (stream_ == nullptr) {
        const int error = lastError();
        if (copy >= 0) closeDescriptor(copy);
        discard();
        errno = error;
    }
    return stream_;
}

std::FILE* SafeFile::open(const std::string& finalPath, unsigned mode) {
    discard();
    keep_ = false;
    return create(finalPath, temporaryNameFor(finalPath), true, mode);
}

std::FILE* SafeFile::openPart(const std::string& finalPath, const std::string& partPath,
                              unsigned mode) {
    discard();
    keep_ = true;
    return create(finalPath, partPath, false, mode);
}

std::FILE* SafeFile::handOver() {
    handedOver_ = stream_ != nullptr;
    return stream_;
}

int SafeFile::startWriteback() {
    if (stream_ == nullptr || descriptor_ < 0) return EBADF;
    errno = 0;
    if (!handedOver_ && std::fflush(stream_) != 0) return lastError();
#if defined(__linux__)
    // Only a hint to the kernel: the sync at commit() is what the promise rests on.
    (void)sync_file_range(descriptor_, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (syncing_.load(std::memory_order_acquire)) return 0;
    joinSync();
    syncing_.store(true, std::memory_order_release);
    try {
        sync_ = std::thread([this, handle = descriptor_] {
            if (fdatasync(handle) != 0) {
                int none = 0;
                (void)syncError_.compare_exchange_strong(none, lastError());
            }
            syncing_.store(false, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        syncing_.store(false, std::memory_order_release);
    }
#endif
    return 0;
}

void SafeFile::joinSync() {
    if (sync_.joinable()) sync_.join();
}

int SafeFile::commit() {
    const int error = putInPlace();
    if (error == 0) syncFolderOf(final_);
    return error;
}

int SafeFile::commitNew() {
    const int error = putInPlace(false);
    if (error == 0) syncFolderOf(final_);
    return error;
}

int SafeFile::putInPlace(bool replace) {
    if (descriptor_ < 0) return EBADF;
    int error = 0;
    errno = 0;
    if (!handedOver_ && std::fflush(stream_) != 0) error = lastError();
    joinSync();
    if (error == 0) error = syncError_.exchange(0);
    if (error == 0) error = syncDescriptor(descriptor_);
    closeAll();
    if (error == 0)
        error = replace ? replaceFile(temporary_.c_str(), final_.c_str())
                        : placeNewFile(temporary_.c_str(), final_.c_str());
    if (error != 0) {
        discard();
        return error;
    }
    unregisterTemporary(slot_);
    temporary_.clear();
    return 0;
}

void SafeFile::closeAll() {
    joinSync();
    syncError_.store(0);
    if (stream_ != nullptr && !handedOver_) std::fclose(stream_);
    stream_ = nullptr;
    handedOver_ = false;
    if (descriptor_ >= 0) closeDescriptor(descriptor_);
    descriptor_ = -1;
}

void SafeFile::discard() {
    closeAll();
    if (!temporary_.empty() && !keep_) removeFile(temporary_);
    unregisterTemporary(slot_);
    temporary_.clear();
}

SafeFileBatch::~SafeFileBatch() {
    discardFrom(0);
}

SafeFile& SafeFileBatch::add() {
    files_.push_back(std::make_unique<SafeFile>());
    return *files_.back();
}

void SafeFileBatch::discardFrom(std::size_t index) {
    while (files_.size() > index)
        files_.pop_back();
}

void SafeFileBatch::discardAt(std::size_t index) {
    if (index < files_.size()) files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(index));
}

std::vector<int> SafeFileBatch::commitAll() {
    std::vector<int> results;
    std::vector<std::string> folders;
    for (const std::unique_ptr<SafeFile>& file : files_) {
        results.push_back(file->putInPlace());
        if (results.back() != 0) continue;
        const std::string& path = file->finalPath();
        std::string folder = path.substr(0, folderLength(path));
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    }
    // One sync per folder: the renames above are on the disk together with it.
    for (const std::string& folder : folders)
        syncFolderOf(folder);
    files_.clear();
    return results;
}

int removeStaleTemporaries(const std::string& folder) {
    int removed = 0;
    const std::string prefix =
        folder.empty() || isSeparator(folder.back()) ? folder : folder + kDirSeparator;
    const auto consider = [&](const std::string& name) {
        const unsigned long owner = temporaryOwner(name);
        if (owner == 0 || owner == processId() || processRuns(owner)) return;
        if (std::remove((prefix + name).c_str()) == 0) ++removed;
    };
#ifdef _WIN32
    WIN32_FIND_DATAA entry{};
    HANDLE search = FindFirstFileA((prefix + ".*.tmp").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return 0;
    do {
        consider(entry.cFileName);
    } while (FindNextFileA(search, &entry) != 0);
    FindClose(search);
#else
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return 0;
    while (const dirent* entry = readdir(dir))
        consider(entry->d_name);
    closedir(dir);
#endif
    return removed;
}

void removeTemporariesOnSignals() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    std::signal(SIGINT, onEndingSignal);
    std::signal(SIGTERM, onEndingSignal);
#endif
}

void ignoreFileSizeSignal() {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

int finishOutput(std::FILE* out, std::FILE* err, const char* program, int status) {
    errno = 0;
    const bool flushed = std::fflush(out) == 0;
    if (flushed && std::ferror(out) == 0) return status;
    int error = errno;
    if (error == 0) {
        // An earlier write failed and its reason is gone with the data it dropped. One more byte
        // of the broken output finds the reason again (a full disk, a closed pipe).
        std::clearerr(out);
        errno = 0;
        if (std::fputc('\n', out) == EOF || std::fflush(out) != 0) error = errno;
    }
    if (error == 0) error = EIO;
    std::fprintf(err, "%s: cannot write standard output: %s\n", program, errorText(error).c_str());
    std::fflush(err);
    return status == 0 ? 1 : status;
}

} // namespace platform

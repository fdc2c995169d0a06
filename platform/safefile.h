// SPDX-License-Identifier: GPL-2.0-or-later
// The one way the programs write a file: a temporary beside it, synced, then renamed over it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// A file written under a temporary name in its final folder and put in place only when whole:
// written, flushed, synced to the disk, renamed over the final name (which keeps its older
// contents until then), and the folder synced where the system allows it (POSIX; on Windows the
// rename is made with write-through). The temporary is named ".NAME.PID.tmp" after the final name
// NAME and the writing process, so that a later run can tell whose it is (removeStaleTemporaries).
// While it exists it is registered for removal on Ctrl-C and SIGTERM (removeTemporariesOnSignals).
// A SafeFile that is neither committed nor kept is discarded by its destructor.
class SafeFile {
  public:
    SafeFile() = default;
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // Creates the temporary ".NAME.PID.tmp" for `finalPath` and returns its stream, owned by this
    // object. Returns null with errno set when it cannot be created; EISDIR when `finalPath` is a
    // folder (it could never be replaced). The file gets `mode` (less the umask; 0600 for a file
    // that only its owner may read), and never more than an existing final file allows: an
    // owner-only file stays owner-only. Windows has no such modes.
    std::FILE* open(const std::string& finalPath, unsigned mode = 0666);

    // Creates (replacing) `partPath` as the temporary of `finalPath`: a name the user knows, which
    // stays on disk with what was written when the file is not committed (keep() is implied), and
    // which is not removed on a signal. Returns null with errno set when it cannot be created.
    std::FILE* openPart(const std::string& finalPath, const std::string& partPath,
                        unsigned mode = 0666);

    // The open stream, or null.
    std::FILE* stream() const { return stream_; }

    // Hands the stream to a caller that will close it itself (a writer that ends with fclose);
    // commit() then syncs what reached the file. The caller must check its own fclose.
    std::FILE* handOver();

    // Flushes and syncs the file, closes it, renames it over the final name and syncs the folder.
    // Returns 0, or the system's error number (the temporary is then removed, or kept by a part
    // file, and the final name is unchanged).
    int commit();
    // commit(), but only where no file of the final name exists: EEXIST when one does, the
    // temporary then removed and that file left as it is.
    int commitNew();

    // Flushes what was written and starts the disk's writeback of the file without waiting for it
    // (Linux; elsewhere only the flush), so that a later commit() finds it mostly on the disk:
    // the kernel is asked to write it out, and unless one is under way, a sync of what the file
    // holds so far runs on a thread of its own. On a disk with a write cache (a virtual machine's
    // most of all) the sync's flush of that cache is what commit() would otherwise wait for after
    // the last byte. An error of that sync is the one commit() returns. Returns 0, or the
    // system's error number of the flush.
    int startWriteback();

    // Closes the stream and removes the temporary (a part file is kept). Safe to call twice.
    void discard();

    const std::string& finalPath() const { return final_; }
    const std::string& temporaryPath() const { return temporary_; }

  private:
    friend class SafeFileBatch;
    // commit() without the folder's sync; `replace`: over an existing final file.
    int putInPlace(bool replace = true);
    std::FILE* create(const std::string& finalPath, const std::string& temporary, bool exclusive,
                      unsigned mode);
    void closeAll();

    // Waits for the sync started by startWriteback, if any; its error stays in syncError_.
    void joinSync();

    std::FILE* stream_ = nullptr;
    int descriptor_ = -1; // our own handle of the file, for the sync after a handed-over close
    std::thread sync_;    // the sync of startWriteback, while it runs or until it is joined
    std::atomic<bool> syncing_{false};
    std::atomic<int> syncError_{0}; // the first error of a sync started by startWriteback
    bool handedOver_ = false;
    bool keep_ = false; // a part file stays when not committed
    int slot_ = -1;     // the signal handler's registration
    std::string final_;
    std::string temporary_;
};

// Files written one after the other and put in place together: each file is still all or nothing
// (synced before it is renamed over its final name), but the flushes overlap the writing of the
// next file (SafeFile::startWriteback) instead of queueing one per file, and each folder is synced
// once for all of them. At most kMaxFiles files wait at once: each holds an open file and a slot
// of the temporaries removed on a signal.
class SafeFileBatch {
  public:
    static constexpr std::size_t kMaxFiles = 16;

    SafeFileBatch() = default;
    ~SafeFileBatch(); // discards the files not committed
    SafeFileBatch(const SafeFileBatch&) = delete;
    SafeFileBatch& operator=(const SafeFileBatch&) = delete;

    // A new file of the batch, to be opened (open or openPart) and written by the caller. It
    // stays the batch's until commitAll() or discardFrom().
    SafeFile& add();
    std::size_t size() const { return files_.size(); }
    // Discards the files added from the `index`-th on (their temporaries removed).
    void discardFrom(std::size_t index);
    // Discards the `index`-th file alone; those after it move up by one.
    void discardAt(std::size_t index);
    // Commits every file in the order they were added, then syncs each of their folders once.
    // Returns each file's result in that order (0, or the system's error number as
    // SafeFile::commit gives it); the batch is empty afterwards.
    std::vector<int> commitAll();

  private:
    std::vector<std::unique_ptr<SafeFile>> files_;
};

// The temporary name that SafeFile::open uses for `finalPath` in this process.
std::string temporaryNameFor(const std::string& finalPath);

// Removes from `folder` ("" for the working directory) the temporaries ".NAME.PID.tmp" left by
// processes that no longer run; those of running processes (this one included) stay. Returns how
// many were removed. Never fails: what cannot be read or removed is left.
int removeStaleTemporaries(const std::string& folder);

// From now on SIGINT and SIGTERM (Ctrl-C and Ctrl-Break on Windows) remove every registered
// temporary and end the program with status 130 (143 for SIGTERM). An InterruptGuard still takes
// SIGINT over while it lives. Call once at program start.
void removeTemporariesOnSignals();

// A file-size limit (SIGXFSZ) becomes a failed write (EFBIG) instead of ending the program
// without a word. Does nothing on Windows. Call once at program start.
void ignoreFileSizeSignal();

// Flushes `out` (standard output) and checks that every write to it succeeded. Returns `status`
// when it did; otherwise writes one line "PROGRAM: cannot write standard output: REASON" on `err`
// and returns 1 (or `status`, when that already says a failure).
int finishOutput(std::FILE* out, std::FILE* err, const char* program, int status);

} // namespace platform

// Atomic replacement of one file in a folder held open: the save lock, the
// new file beside the target, what it takes over from the file it replaces,
// and the rename. Nothing here knows what the bytes are.
#pragma once

#include "durable/io.h"
#include "durable/report.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace zv::durable {

// The lock under which the saves of one file by one user take turns: an
// advisory lock on a lock file of that user's own beside the file.
class save_lock {
public:
    save_lock() = default;
    ~save_lock() { release(); }
    save_lock(const save_lock&) = delete;
    save_lock& operator=(const save_lock&) = delete;

    // Takes the lock, waiting a bounded time for another save of the same
    // user; false (DURABLE_FAIL_BUSY) when that save does not end in time.
    // Where no lock can be had (a lock file of that name that is not the
    // caller's, a folder the caller may not write, a file system without
    // locks) the save goes on without it: true, and held() is false.
    [[nodiscard]] bool take(int folder, const std::string& leaf, file_report& report);
    // Removes the lock file, then unlocks and closes it: a waiting save finds
    // the name gone and makes its own, and no descriptor that a forked child
    // shares keeps the lock.
    void release();
    bool held() const { return static_cast<bool>(fd_); }

private:
    int folder_ = -1;
    std::string name_;
    unique_fd fd_;
};

// Removes the caller's temporary files of earlier saves of the same file
// that were killed. Only under the lock, where no save of the caller's can
// be under way; another user's files are never touched. Best effort.
void removeLeftovers(int folder, const std::string& leaf);

// False (DURABLE_FAIL_WRITE, EFBIG) when a file of `size` bytes would pass the
// caller's file size limit: writing past RLIMIT_FSIZE raises SIGXFSZ, which
// ends the host.
[[nodiscard]] bool fitsSizeLimit(int64_t size, file_report& report);

// The new file, created beside the target readable by its owner alone;
// removed again unless it has replaced the target.
class replacement_file {
public:
    explicit replacement_file(int folder) : folder_(folder) {}
    ~replacement_file();
    replacement_file(const replacement_file&) = delete;
    replacement_file& operator=(const replacement_file&) = delete;

    [[nodiscard]] bool create(const std::string& leaf, file_report& report);
    // Once every byte is in it: the old file's owner (else its group) where
    // the caller may, its extended attributes and ACL, then its permission
    // bits; for a new file (old null) 0666 less the caller's umask.
    [[nodiscard]] bool takeOver(const struct stat* old, int oldFd, file_report& report);
    [[nodiscard]] bool sync(file_report& report);
    [[nodiscard]] bool replace(const std::string& leaf, file_report& report);

    int fd() const { return fd_.get(); }

private:
    int folder_;
    unique_fd fd_;
    std::string name_;
    bool renamed_ = false;
};

} // namespace zv::durable

// An output to whatever a path names, for a program that makes its bytes as
// a stream of unknown length (mpa-encode's OUT): a regular file, or a name
// with no file yet, is replaced whole or not at all by a replacement file
// (replace.h); a device or a FIFO is written in order and stays, and so is
// a listening stream socket, connected to; a descriptor the program holds
// (its standard output) is written as it is.
// The path is followed by the protected-links rule (path.h), so a link that
// another user planted in a shared folder leads nowhere.
#pragma once

#include "durable/io.h"
#include "durable/path.h"
#include "durable/replace.h"
#include "durable/report.h"

#include <cstddef>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace zv::durable {

class target_output {
public:
    target_output() = default;
    target_output(const target_output&) = delete;
    target_output& operator=(const target_output&) = delete;
    ~target_output(); // a replacement file not yet committed is removed

    // Finds what `path` names. A device or FIFO is opened for writing (a
    // FIFO waits for its reader, as a shell's `>` does), a stream socket
    // connected to; a regular file is
    // opened for reading, for what its replacement takes over from it, and
    // must be writable by the caller. False with DURABLE_FAIL_LINK for a
    // link that is not followed, DURABLE_FAIL_NOT_REGULAR for a folder
    // (EISDIR), a socket that takes datagrams (EPROTOTYPE) or another file
    // that is neither (0), DURABLE_FAIL_WRITE with the errno otherwise.
    [[nodiscard]] bool open(const char* path, file_report& report);
    // Writes to `fd` in order: a descriptor the caller was given, such as
    // its standard output, which stays open.
    void openDescriptor(int fd);

    // Whether open() found a file to replace (or a name to make one at):
    // then create() must be called before the first write.
    bool replaces() const { return replaces_; }
    // Makes the replacement file beside the target, readable by its maker
    // alone.
    [[nodiscard]] bool create(file_report& report);
    // The folder and the name of the replacement file, for a signal handler
    // that removes it; -1 and empty when there is none.
    int folder() const { return file_.folder.get(); }
    const std::string& temporary() const;

    // All of the bytes, going on after an interruption.
    [[nodiscard]] bool write(const void* data, size_t size, file_report& report);
    // Once every byte is written: the replacement takes over the old file's
    // owner, group, attributes, ACL and mode (or a new file's mode) and is
    // synced; a stream is closed, which reports what a device kept back.
    [[nodiscard]] bool finish(file_report& report);
    // Renames the replacement over the target and syncs the folder; nothing
    // for a stream.
    [[nodiscard]] bool commit(file_report& report);

private:
    resolved_file file_;
    bool replaces_ = false;
    bool exists_ = false; // a regular file is at the name
    struct stat old_ {};
    unique_fd old_fd_;
    std::unique_ptr<replacement_file> fresh_;
    unique_fd stream_; // the device or FIFO
    int given_ = -1;   // the descriptor of openDescriptor
};

// Whether `path`, followed by the kernel, names the object open at `fd`:
// /dev/stdout, /proc/self/fd/1 or a link to them for standard output. A
// comparison only: nothing is opened through the path.
[[nodiscard]] bool namesDescriptor(const char* path, int fd);

} // namespace zv::durable

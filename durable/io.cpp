// The system's calls behind the table of I/O calls, and the switch to a
// test's table.
#include "durable/io.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// openat, fstatat and fcntl are wrapped: openat and fcntl are variadic, and
// fstatat may be declared with attributes that a plain pointer does not keep.
int systemOpenat(int folder, const char* path, int flags, mode_t mode) {
    return openat(folder, path, flags, mode);
}

int systemFstatat(int folder, const char* path, struct stat* info, int flags) {
    return fstatat(folder, path, info, flags);
}

int systemOpenat2(int folder, const char* path, const struct open_how* how, size_t size) {
    return static_cast<int>(syscall(SYS_openat2, folder, path, how, size));
}

int systemFcntl(int fd, int command, int argument) {
    return fcntl(fd, command, argument);
}

const durable_io system_table = {
    .openat = systemOpenat,
    .openat2 = systemOpenat2,
    .close = close,
    .read = read,
    .pread = pread,
    .write = write,
    .fsync = fsync,
    .fstat = fstat,
    .fstatat = systemFstatat,
    .readlinkat = readlinkat,
    .faccessat = faccessat,
    .fchmod = fchmod,
    .fchown = fchown,
    .ftruncate = ftruncate,
    .flistxattr = flistxattr,
    .fgetxattr = fgetxattr,
    .fsetxattr = fsetxattr,
    .renameat = renameat,
    .unlinkat = unlinkat,
    .flock = flock,
    .fdopendir = fdopendir,
    .readdir = readdir,
    .closedir = closedir,
    .nanosleep = nanosleep,
    .calloc = calloc,
    .linkat = linkat,
    .fcntl = systemFcntl,
    .socket = socket,
    .connect = connect,
};

std::atomic<const durable_io*> current_table{nullptr};

} // namespace

const durable_io* durableIoDefault() {
    return &system_table;
}

const durable_io* durableIoGet() {
    const durable_io* table = current_table.load(std::memory_order_acquire);
    return table != nullptr ? table : durableIoDefault();
}

void durableIoSet(const durable_io* table) {
    current_table.store(table, std::memory_order_release);
}

namespace zv::durable {

int writeAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = durableIoGet()->write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return written < 0 ? errno : ENOSPC;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

} // namespace zv::durable

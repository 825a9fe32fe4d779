// The system's calls behind the library's table of I/O calls, the switch to a
// test's table, and the content hash that the reader and the writer share.
#include "inifile/ini_io.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// openat and fstatat are wrapped: the one is variadic, and the other may be
// declared with attributes that a plain pointer does not keep.
int systemOpenat(int folder, const char* path, int flags, mode_t mode) {
    return openat(folder, path, flags, mode);
}

int systemFstatat(int folder, const char* path, struct stat* info, int flags) {
    return fstatat(folder, path, info, flags);
}

const ini_io system_table = {
    .openat = systemOpenat,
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
};

std::atomic<const ini_io*> current_table{nullptr};

uint64_t rotateLeft(uint64_t x, int bits) {
    return (x << bits) | (x >> (64 - bits));
}

} // namespace

const ini_io* iniIoDefault() {
    return &system_table;
}

const ini_io* iniIoGet() {
    const ini_io* table = current_table.load(std::memory_order_acquire);
    return table != nullptr ? table : iniIoDefault();
}

void iniIoSet(const ini_io* table) {
    current_table.store(table, std::memory_order_release);
}

namespace zv::inifile {

void content_hash::mixWord(uint64_t word) {
    state_ ^= word * 0x9E3779B97F4A7C15ull;
    state_ = rotateLeft(state_, 29) * 0xBF58476D1CE4E5B9ull;
}

void content_hash::add(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    length_ += size;
    size_t i = 0;
    // Whole words straight from the buffer once earlier pieces left none over.
    while (i < size) {
        if (pending_count_ == 0 && size - i >= 8) {
            uint64_t word = 0;
            for (int b = 0; b < 8; ++b)
                word |= static_cast<uint64_t>(bytes[i + b]) << (8 * b);
            mixWord(word);
            i += 8;
            continue;
        }
        pending_ |= static_cast<uint64_t>(bytes[i++]) << (8 * pending_count_);
        if (++pending_count_ == 8) {
            mixWord(pending_);
            pending_ = 0;
            pending_count_ = 0;
        }
    }
}

uint64_t content_hash::value() const {
    return mixBits(state_ ^ rotateLeft(pending_ * 0x94D049BB133111EBull, 17) ^ length_);
}

} // namespace zv::inifile

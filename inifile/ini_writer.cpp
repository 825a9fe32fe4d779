// Writes documents to configuration files. The file is replaced atomically:
// the lines go to a new file in the target's folder, which is synced and
// renamed over the target only when every byte is on disk. Saves of one
// folder take turns under a lock on the folder, and a save told which file
// it read replaces only that file.
#include "inifile/ini.h"
#include "inifile/ini_internal.h"
#include "inifile/ini_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using ini_detail::Descriptor;

static_assert(sizeof(off_t) == 8, "files of 2 GiB or more need 64-bit file offsets");

namespace {

struct DocumentFree {
    void operator()(ini_node* document) const { iniFree(document); }
};

const ini_io& io() {
    return *iniIoGet();
}

// Why a write stopped: the first failure met.
struct Report {
    ini_file_result result{INI_OK, 0};

    // Keeps the first failure; false, so that a step can return it.
    bool fail(int32_t kind, int error) {
        if (result.kind == INI_OK) result = {kind, error};
        return false;
    }
};

// Writes all of data, going on after an interruption; 0, or the errno of the
// failure (ENOSPC for a write that took nothing).
int writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = io().write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return written < 0 ? errno : ENOSPC;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

// Writes to a file descriptor through a buffer; remembers the first error.
class Output {
public:
    explicit Output(int fd) : fd_(fd) { buffer_.reserve(capacity); }

    void put(std::string_view text) {
        buffer_.append(text);
        if (buffer_.size() >= capacity) flush();
    }

    bool flush() {
        if (ok_) {
            error_ = writeAll(fd_, buffer_.data(), buffer_.size());
            ok_ = error_ == 0;
        }
        buffer_.clear();
        return ok_;
    }

    int error() const { return error_; }

private:
    static constexpr size_t capacity = 64 * 1024;
    int fd_;
    bool ok_ = true;
    int error_ = 0;
    std::string buffer_;
};

// Every line ends with LF; a header comes after an empty line. A node that
// still holds what the reader made of its line is written as that line. The
// first line of a file without byte order mark comes after an empty line
// when it begins with the bytes of one, so that they read back as its own.
void putNode(Output& out, const ini_node& node, bool aligned, bool startsFile, std::string& line) {
    line.clear();
    if (ini_detail::keepsSource(node))
        line = node.source;
    else
        ini_detail::appendNodeLine(line, node, aligned);
    if (node.kind == INI_SECTION || (startsFile && line.starts_with(ini_detail::byteOrderMark)))
        out.put("\n");
    out.put(line);
    out.put("\n");
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string leafOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// Follows a chain of symbolic links to the path that is finally written; a
// dangling link gives the path its last link names. A loop, or a path that
// cannot be examined, is not written: writing there would replace a link
// with a file.
bool resolveLinks(std::string* path, Report& report) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (io().fstatat(AT_FDCWD, path->c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT || report.fail(INI_FAIL_WRITE, errno);
        if (!S_ISLNK(info.st_mode)) return true;
        char target[4096];
        ssize_t length = io().readlinkat(AT_FDCWD, path->c_str(), target, sizeof target);
        if (length < 0) return report.fail(INI_FAIL_WRITE, errno);
        if (length == 0 || static_cast<size_t>(length) >= sizeof target)
            return report.fail(INI_FAIL_WRITE, ENAMETOOLONG);
        std::string next(target, static_cast<size_t>(length));
        if (next[0] != '/') next = folderOf(*path) + "/" + next;
        *path = next;
    }
    return report.fail(INI_FAIL_WRITE, ELOOP);
}

// The folder of the file being written, held open for the calls made in it,
// and locked where its file system has locks: saves of one folder take turns,
// so that a temporary file found there under the lock belongs to a save that
// died. The kernel drops the lock with the process that holds it.
class Folder {
public:
    bool open(const std::string& path, Report& report) {
        int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        fd_.reset(io().openat(AT_FDCWD, path.c_str(), flags, 0));
        // A folder that may be written but not listed is still used by name.
        if (!fd_ && errno == EACCES)
            fd_.reset(io().openat(AT_FDCWD, path.c_str(), O_PATH | flags, 0));
        return fd_ || report.fail(INI_FAIL_WRITE, errno);
    }

    // Waits a bounded time for another save of the folder to end; false
    // (INI_FAIL_BUSY) when it does not. Where the file system has no lock, or
    // the folder could only be opened by name, the save goes ahead unlocked.
    bool lock(Report& report) {
        constexpr int64_t kMillisecond = 1'000'000; // in nanoseconds
        constexpr int64_t kLongestPause = 50 * kMillisecond;
        constexpr int64_t kLongestWait = 3000 * kMillisecond;
        int64_t pause = kMillisecond;
        for (int64_t waited = 0;;) {
            if (io().flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
                locked_ = true;
                return true;
            }
            int error = errno;
            if (error == EINTR) continue;
            if (error == EBADF || error == ENOLCK || error == EINVAL || error == EOPNOTSUPP)
                return true;
            if (error != EWOULDBLOCK) return report.fail(INI_FAIL_WRITE, error);
            if (waited >= kLongestWait) return report.fail(INI_FAIL_BUSY, error);
            timespec duration{0, static_cast<long>(pause)};
            io().nanosleep(&duration, nullptr);
            waited += pause;
            pause = std::min(pause * 2, kLongestPause);
        }
    }

    // Once the new file is in place no other save's work depends on this
    // one: the rest (carrying lines over, syncing the folder) goes unlocked.
    void unlock() {
        if (locked_) io().flock(fd_.get(), LOCK_UN);
        locked_ = false;
    }

    int fd() const { return fd_.get(); }
    bool locked() const { return locked_; }

private:
    Descriptor fd_;
    bool locked_ = false;
};

// The first part of a temporary file's name, the target's own name cut short
// enough that the whole stays a valid file name; a suffix of twelve hex
// digits and ".tmp" follow.
std::string temporaryPrefix(const std::string& leaf) {
    return "." + leaf.substr(0, 200) + ".";
}

constexpr size_t kSuffixDigits = 12;

bool isTemporaryOf(std::string_view name, const std::string& prefix) {
    if (name.size() != prefix.size() + kSuffixDigits + 4 || !name.starts_with(prefix) ||
        !name.ends_with(".tmp"))
        return false;
    std::string_view digits = name.substr(prefix.size(), kSuffixDigits);
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes what earlier saves of the same file left when they were killed.
// Called under the folder's lock, where no other save's file can be under way.
// Best effort: a leftover that stays is removed by a later save.
void removeLeftovers(int folder, const std::string& leaf) {
    int listing = io().openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (listing < 0) return;
    DIR* entries = io().fdopendir(listing);
    if (!entries) {
        io().close(listing);
        return;
    }
    std::string prefix = temporaryPrefix(leaf);
    std::vector<std::string> stale;
    while (const dirent* entry = io().readdir(entries))
        if (isTemporaryOf(entry->d_name, prefix)) stale.emplace_back(entry->d_name);
    io().closedir(entries);
    for (const std::string& name : stale)
        io().unlinkat(folder, name.c_str(), 0);
}

uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The new file, created beside the target; removed again unless it has
// replaced the target.
class Temporary {
public:
    explicit Temporary(int folder) : folder_(folder) {}
    ~Temporary() {
        fd_.reset();
        if (!name_.empty() && !renamed_) io().unlinkat(folder_, name_.c_str(), 0);
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    // Creates the file under a name no other file has. Mode 0666 lets the
    // umask decide a new file's permissions; O_APPEND, so that lines carried
    // over after the rename go to its end whatever others add meanwhile.
    bool create(const std::string& leaf, Report& report) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        uint64_t seed =
            mix(static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
                (static_cast<uint64_t>(getpid()) << 12) ^ reinterpret_cast<uintptr_t>(this));
        std::string prefix = temporaryPrefix(leaf);
        for (int attempt = 0; attempt < 100; ++attempt) {
            seed = mix(seed);
            char suffix[24];
            snprintf(suffix, sizeof suffix, "%012llx.tmp",
                     static_cast<unsigned long long>(seed >> 16));
            std::string name = prefix + suffix;
            int flags = O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC;
            int fd = io().openat(folder_, name.c_str(), flags, 0666);
            if (fd >= 0) {
                fd_.reset(fd);
                name_ = std::move(name);
                return true;
            }
            if (errno != EEXIST) return report.fail(INI_FAIL_WRITE, errno);
        }
        return report.fail(INI_FAIL_WRITE, EEXIST);
    }

    bool replace(const std::string& leaf, Report& report) {
        if (io().renameat(folder_, name_.c_str(), folder_, leaf.c_str()) != 0)
            return report.fail(INI_FAIL_WRITE, errno);
        renamed_ = true;
        return true;
    }

    int fd() const { return fd_.get(); }

private:
    int folder_;
    Descriptor fd_;
    std::string name_;
    bool renamed_ = false;
};

// Gives the new file the old one's owner (where allowed) and permission bits.
bool copyPermissions(int fd, const struct stat& old, Report& report) {
    if (io().fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not permitted for another user's file: it then belongs to the writer.
    }
    return io().fchmod(fd, old.st_mode & 07777) == 0 || report.fail(INI_FAIL_WRITE, errno);
}

bool writeDocument(int fd, const ini_node* document, bool aligned, Report& report) {
    Output out(fd);
    bool mark = document && document->byte_order_mark;
    if (mark) out.put(ini_detail::byteOrderMark);
    std::string line;
    for (const ini_node* node = document; node; node = node->next)
        putNode(out, *node, aligned, node == document && !mark, line);
    if (!out.flush()) return report.fail(INI_FAIL_WRITE, out.error());
    return io().fsync(fd) == 0 || report.fail(INI_FAIL_WRITE, errno);
}

bool sameFile(const struct stat& info, const ini_file_stamp& stamp) {
    return S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_dev) == stamp.device &&
           static_cast<uint64_t>(info.st_ino) == stamp.inode && info.st_size == stamp.size &&
           info.st_mtim.tv_sec == stamp.mtime_sec && info.st_mtim.tv_nsec == stamp.mtime_nsec;
}

// What the target is before anything is written: only a regular file that
// the caller may write is replaced (the rename would replace a read-only one
// all the same wherever the folder is writable), and one that another program
// has already changed since it was read is not.
bool examineTarget(int folder, const std::string& leaf, const ini_file_stamp* expected,
                   struct stat* old, bool* exists, Report& report) {
    *exists = io().fstatat(folder, leaf.c_str(), old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!*exists && errno != ENOENT) return report.fail(INI_FAIL_WRITE, errno);
    if (expected && (*exists != (expected->exists != 0) || (*exists && !sameFile(*old, *expected))))
        return report.fail(INI_FAIL_CHANGED, 0);
    if (!*exists) return true;
    if (!S_ISREG(old->st_mode)) return report.fail(INI_FAIL_NOT_REGULAR, 0);
    if (io().faccessat(folder, leaf.c_str(), W_OK, AT_EACCESS) != 0)
        return report.fail(INI_FAIL_WRITE, errno);
    return true;
}

// Hashes the file's first `size` bytes; false when they cannot all be read.
bool hashPrefix(int fd, int64_t size, uint64_t* hash, int* error) {
    ini_detail::ContentHash content;
    std::unique_ptr<char[]> chunk(new char[64 * 1024]);
    for (int64_t at = 0; at < size;) {
        size_t want = static_cast<size_t>(std::min<int64_t>(size - at, 64 * 1024));
        ssize_t got = io().pread(fd, chunk.get(), want, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            *error = got < 0 ? errno : 0; // 0: the file is shorter now
            return false;
        }
        content.add(chunk.get(), static_cast<size_t>(got));
        at += got;
    }
    *hash = content.value();
    return true;
}

// The last check before the rename: the file at the path is still the one
// the stamp was taken of, by identity and by contents. A file that was read
// is kept open in `old`, so that what is appended to it after the check can
// still be carried over.
bool stillTheFileRead(int folder, const std::string& leaf, const ini_file_stamp& expected,
                      Descriptor* old, Report& report) {
    struct stat info;
    if (!expected.exists) {
        if (io().fstatat(folder, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            return report.fail(INI_FAIL_CHANGED, 0);
        return errno == ENOENT || report.fail(INI_FAIL_WRITE, errno);
    }
    int flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    old->reset(io().openat(folder, leaf.c_str(), flags, 0));
    if (!*old)
        return errno == ENOENT || errno == ELOOP ? report.fail(INI_FAIL_CHANGED, 0)
                                                 : report.fail(INI_FAIL_WRITE, errno);
    if (io().fstat(old->get(), &info) != 0) return report.fail(INI_FAIL_WRITE, errno);
    if (!sameFile(info, expected)) return report.fail(INI_FAIL_CHANGED, 0);
    // The same size and time can hide a change: a file rewritten in place
    // within one tick of the file system's clock, or a new file that was
    // given the inode number of the one read.
    uint64_t hash = 0;
    int error = 0;
    if (!hashPrefix(old->get(), expected.size, &hash, &error))
        return error == 0 ? report.fail(INI_FAIL_CHANGED, 0) : report.fail(INI_FAIL_WRITE, error);
    if (hash != expected.hash) return report.fail(INI_FAIL_CHANGED, 0);
    // And by name once more, as late as can be: nothing replaced it meanwhile.
    if (io().fstatat(folder, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? report.fail(INI_FAIL_CHANGED, 0)
                               : report.fail(INI_FAIL_WRITE, errno);
    return sameFile(info, expected) || report.fail(INI_FAIL_CHANGED, 0);
}

// Another program may append to the old file after the last check, or hold
// it open from before the rename and write to it after: those lines reach
// only the old file, which the rename has just taken off the path. They are
// appended to the new file, but only while the old one still begins with
// exactly the bytes that were read, that is, when it was only appended to.
// A writer that opened the old file just before the rename is usually a few
// microseconds from its write, so the old file is looked at a few times, a
// little apart. Best effort: the new file is in place whatever happens here.
void carryOver(int old, int fresh, const ini_file_stamp& expected) {
    constexpr int kLooks = 4;
    constexpr timespec kGap{0, 100'000};
    int64_t copied = expected.size;
    std::unique_ptr<char[]> chunk;
    for (int look = 0; look < kLooks; ++look) {
        if (look > 0) io().nanosleep(&kGap, nullptr);
        struct stat info;
        if (io().fstat(old, &info) != 0) break;
        if (info.st_size <= copied) continue;
        if (!chunk) {
            uint64_t hash = 0;
            int error = 0;
            if (!hashPrefix(old, expected.size, &hash, &error) || hash != expected.hash) return;
            chunk.reset(new char[64 * 1024]);
        }
        while (copied < info.st_size) {
            size_t want = static_cast<size_t>(std::min<int64_t>(info.st_size - copied, 64 * 1024));
            ssize_t got = io().pread(old, chunk.get(), want, copied);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || writeAll(fresh, chunk.get(), static_cast<size_t>(got)) != 0) return;
            copied += got;
        }
    }
    if (chunk) io().fsync(fresh);
}

int replaceFile(const ini_node* document, std::string target, bool aligned,
                const ini_file_stamp* expected, Report& report) {
    if (!resolveLinks(&target, report)) return 1;
    Folder folder;
    if (!folder.open(folderOf(target), report) || !folder.lock(report)) return 1;
    std::string leaf = leafOf(target);
    if (folder.locked()) removeLeftovers(folder.fd(), leaf);

    struct stat old;
    bool exists = false;
    if (!examineTarget(folder.fd(), leaf, expected, &old, &exists, report)) return 1;
    Temporary temporary(folder.fd());
    if (!temporary.create(leaf, report)) return 1;
    if (exists && !copyPermissions(temporary.fd(), old, report)) return 1;
    if (!writeDocument(temporary.fd(), document, aligned, report)) return 1;
    Descriptor previous;
    if (expected && !stillTheFileRead(folder.fd(), leaf, *expected, &previous, report)) return 1;
    if (!temporary.replace(leaf, report)) return 1;
    folder.unlock();
    if (previous) carryOver(previous.get(), temporary.fd(), *expected);
    // The rename itself on disk; the folder may have been opened by name only.
    io().fsync(folder.fd());
    return 0;
}

} // namespace

int iniWriteFile(ini_node* document, const char* path, int aligned) {
    return iniWriteFileEx(document, path, aligned, nullptr, nullptr);
}

int iniWriteFileEx(ini_node* document, const char* path, int aligned,
                   const ini_file_stamp* expected, ini_file_result* result) {
    std::unique_ptr<ini_node, DocumentFree> owned(document);
    Report report;
    int written = 1;
    if (!path || path[0] == '\0') {
        report.fail(INI_FAIL_WRITE, ENOENT);
    } else {
        try {
            written = replaceFile(owned.get(), path, aligned != 0, expected, report);
        } catch (const std::bad_alloc&) {
            // Everything made so far has been undone on the way out.
            report.fail(INI_FAIL_WRITE, ENOMEM);
            written = 1;
        }
    }
    if (result) *result = report.result;
    return written;
}

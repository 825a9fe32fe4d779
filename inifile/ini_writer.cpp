// Writes documents to configuration files. The file is replaced atomically:
// the lines go to a new file in the target's folder, which is synced and
// renamed over the target only when every byte is on disk.
#include "inifile/ini.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

static_assert(sizeof(off_t) == 8, "files of 2 GiB or more need 64-bit file offsets");

namespace {

struct DocumentFree {
    void operator()(ini_node* document) const { iniFree(document); }
};

// Writes to a file descriptor through a buffer; remembers the first error.
class Output {
public:
    explicit Output(int fd) : fd_(fd) { buffer_.reserve(capacity); }

    void put(std::string_view text) {
        buffer_.append(text);
        if (buffer_.size() >= capacity) flush();
    }

    bool flush() {
        const char* data = buffer_.data();
        size_t left = buffer_.size();
        while (ok_ && left > 0) {
            ssize_t written = write(fd_, data, left);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0)
                ok_ = false;
            else {
                data += written;
                left -= static_cast<size_t>(written);
            }
        }
        buffer_.clear();
        return ok_;
    }

private:
    static constexpr size_t capacity = 64 * 1024;
    int fd_;
    bool ok_ = true;
    std::string buffer_;
};

void putNode(Output& out, const ini_node& node, bool aligned) {
    constexpr size_t keyWidth = 31;
    if (node.kind == INI_SECTION) {
        out.put("\n[");
        out.put(node.name);
        out.put("]");
    } else if (node.kind == INI_ENTRY) {
        std::string_view name = node.name;
        out.put(name);
        if (aligned) {
            if (name.size() < keyWidth) out.put(std::string(keyWidth - name.size(), ' '));
            out.put(" = ");
        } else {
            out.put("=");
        }
        out.put(node.value);
    } else {
        out.put(node.name);
        out.put("\n");
        return;
    }
    if (node.comment[0] != '\0') {
        out.put(" #");
        out.put(node.comment);
    }
    out.put("\n");
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows a chain of symbolic links to the path that is finally written; a
// dangling link gives the path its last link names. False for a loop.
bool resolveLinks(std::string* path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (lstat(path->c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
        char target[4096];
        ssize_t length = readlink(path->c_str(), target, sizeof target);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return false;
        std::string next(target, static_cast<size_t>(length));
        if (next[0] != '/') next = folderOf(*path) + "/" + next;
        *path = next;
    }
    return false;
}

uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Creates a new file beside target under a name no other file has; -1 on
// failure. Mode 0666 lets the umask decide a new file's permissions.
int createTemporary(const std::string& target, std::string* name) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t seed =
        mix(static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
            (static_cast<uint64_t>(getpid()) << 12) ^ reinterpret_cast<uintptr_t>(name));
    // Kept short so that the name with its suffix stays a valid file name.
    std::string base = target.substr(target.rfind('/') + 1).substr(0, 200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = mix(seed);
        char suffix[24];
        snprintf(suffix, sizeof suffix, ".%012llx", static_cast<unsigned long long>(seed >> 16));
        *name = folderOf(target) + "/." + base + suffix + ".tmp";
        int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Gives the new file the old one's owner (where allowed) and permission bits.
bool copyPermissions(int fd, const struct stat& old) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not permitted for another user's file: it then belongs to the writer.
    }
    return fchmod(fd, old.st_mode & 07777) == 0;
}

bool writeDocument(int fd, const ini_node* document, bool aligned) {
    Output out(fd);
    for (const ini_node* node = document; node; node = node->next)
        putNode(out, *node, aligned);
    return out.flush() && fsync(fd) == 0;
}

void syncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

int replaceFile(const ini_node* document, std::string target, bool aligned) {
    if (!resolveLinks(&target)) return 1;
    struct stat old;
    bool exists = stat(target.c_str(), &old) == 0;
    // Only a regular file is replaced: never a folder, a device or a pipe.
    if (exists && !S_ISREG(old.st_mode)) return 1;
    // Nor one the caller may not write: the rename would replace it all the
    // same wherever the folder is writable.
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return 1;
    if (!exists && errno != ENOENT) return 1;

    std::string temporary;
    int fd = createTemporary(target, &temporary);
    if (fd < 0) return 1;
    bool ok = (!exists || copyPermissions(fd, old)) && writeDocument(fd, document, aligned);
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        return 1;
    }
    syncFolder(folderOf(target));
    return 0;
}

} // namespace

int iniWriteFile(ini_node* document, const char* path, int aligned) {
    std::unique_ptr<ini_node, DocumentFree> owned(document);
    if (!path || path[0] == '\0') return 1;
    return replaceFile(owned.get(), path, aligned != 0);
}

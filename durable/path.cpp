// Resolves a path to an open folder and a name, following symbolic links
// itself, component by component, so that it can apply the protected-link
// rule on every machine: where fs.protected_symlinks is 0 the kernel would
// follow a link that another user planted in /tmp to any file the caller may
// write, and in the ~50 us between a save's read and its write a link
// planted at a missing file's name would be followed as well.
#include "durable/path.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zv::durable {

namespace {

const durable_io& io() {
    return *durableIoGet();
}

// Linux gives up after 40 links on one path; so does this walk.
constexpr int kMostLinks = 40;

// Pushes the components of `path` so that the first comes off the back first.
void pushComponents(std::vector<std::string>& pending, const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    // A trailing slash names a folder: "." stands for it, so that the walk
    // ends on a name that is no file.
    if (!path.empty() && path.back() == '/') parts.emplace_back(".");
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

int openFolder(int at, const char* name) {
    return io().openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
}

// The kernel's rule for links in sticky, world-writable folders.
bool mayFollow(const struct stat& folder, const struct stat& link) {
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

} // namespace

bool resolveFile(const char* path, resolved_file* file, int32_t failKind, file_report& report) {
    if (!path || path[0] == '\0') return report.fail(failKind, ENOENT);
    std::vector<std::string> pending;
    pushComponents(pending, path);
    unique_fd folder(openFolder(AT_FDCWD, path[0] == '/' ? "/" : "."));
    if (!folder) return report.fail(failKind, errno);
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        const bool last = pending.empty();
        if (name == "." || name == "..") {
            if (last) return report.fail(DURABLE_FAIL_NOT_REGULAR, EISDIR); // names a folder
            if (name == ".") continue;
            folder.reset(openFolder(folder.get(), ".."));
            if (!folder) return report.fail(failKind, errno);
            continue;
        }
        struct stat info;
        if (io().fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // A missing file is a name to create; a missing folder is not.
            if (last && errno == ENOENT) {
                file->leaf = name;
                break;
            }
            return report.fail(failKind, errno);
        }
        if (S_ISLNK(info.st_mode)) {
            struct stat holder;
            if (io().fstat(folder.get(), &holder) != 0) return report.fail(failKind, errno);
            if (!mayFollow(holder, info)) return report.fail(DURABLE_FAIL_LINK, 0);
            if (++links > kMostLinks) return report.fail(failKind, ELOOP);
            char target[PATH_MAX]; // the longest path the kernel takes
            ssize_t length = io().readlinkat(folder.get(), name.c_str(), target, sizeof target);
            if (length < 0) return report.fail(failKind, errno);
            if (length == 0) return report.fail(failKind, ENOENT);
            if (static_cast<size_t>(length) >= sizeof target)
                return report.fail(failKind, ENAMETOOLONG);
            const std::string next(target, static_cast<size_t>(length));
            pushComponents(pending, next);
            if (next[0] == '/') {
                folder.reset(openFolder(AT_FDCWD, "/"));
                if (!folder) return report.fail(failKind, errno);
            }
            continue;
        }
        if (last) {
            file->leaf = name;
            break;
        }
        if (!S_ISDIR(info.st_mode)) return report.fail(failKind, ENOTDIR);
        folder.reset(openFolder(folder.get(), name.c_str()));
        if (!folder) return report.fail(failKind, errno);
    }
    // Reopened for reading, so that it can be listed and synced; a folder
    // the caller may search and write but not list is used by path only.
    int readable = io().openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (readable < 0 && errno != EACCES) return report.fail(failKind, errno);
    file->listable = readable >= 0;
    file->folder.reset(readable >= 0 ? readable : folder.release());
    return true;
}

} // namespace zv::durable

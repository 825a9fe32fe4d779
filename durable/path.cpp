// Resolves a path to an open folder and a name, following symbolic links
// itself, component by component, so that it can apply the protected-link
// rule on every machine: where fs.protected_symlinks is 0 the kernel would
// follow a link that another user planted in /tmp to any file the caller may
// write, and in the ~50 us between a save's read and its write a link
// planted at a missing file's name would be followed as well. A path
// without links is opened in one call instead (openat2, which refuses to
// follow any), and walked only from where it meets one.
#include "durable/path.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/openat2.h>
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

// The folder that holds the file path names, opened for reading in one
// call, and the file's name in it; -1 when the path has a link, or does not
// end in a plain name ("dir/", ".."), or the folder cannot be opened so:
// the walk then tells why.
int openFolderWithoutLinks(const std::string& path, std::string* leaf) {
    const size_t slash = path.rfind('/');
    *leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf->empty() || *leaf == "." || *leaf == "..") return -1;
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    return openWithoutLinks(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Follows the pending components from folder (see resolveFile); listable
// tells whether folder is open for reading already.
bool walk(unique_fd& folder, bool listable, std::vector<std::string> pending, resolved_file* file,
          int32_t failKind, file_report& report) {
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
            listable = false;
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
                listable = false;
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
        listable = false;
    }
    if (listable) {
        file->listable = true;
        file->folder.reset(folder.release());
        return true;
    }
    // Reopened for reading, so that it can be listed and synced; a folder
    // the caller may search and write but not list is used by path only.
    int readable = io().openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (readable < 0 && errno != EACCES) return report.fail(failKind, errno);
    file->listable = readable >= 0;
    file->folder.reset(readable >= 0 ? readable : folder.release());
    return true;
}

} // namespace

int openWithoutLinks(const char* path, int flags) {
    if (!path) {
        errno = ENOENT;
        return -1;
    }
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return io().openat2(AT_FDCWD, path, &how, sizeof how);
}

bool needsWalk(int error) {
    switch (error) {
    case ELOOP:        // a link on the path
    case ENAMETOOLONG: // over PATH_MAX as a whole: the walk takes it a name at a time
    case ENOSYS:       // a kernel before 5.6
    case EPERM:        // a seccomp filter that refuses calls it does not know
    case EINVAL:       // a kernel that knows other flags or another struct
    case E2BIG:
        return true;
    default:
        return false;
    }
}

bool resolveFile(const char* path, resolved_file* file, int32_t failKind, file_report& report) {
    if (!path || path[0] == '\0') return report.fail(failKind, ENOENT);
    std::string leaf;
    unique_fd direct(openFolderWithoutLinks(path, &leaf));
    if (direct) return walk(direct, true, {leaf}, file, failKind, report);
    std::vector<std::string> pending;
    pushComponents(pending, path);
    unique_fd folder(openFolder(AT_FDCWD, path[0] == '/' ? "/" : "."));
    if (!folder) return report.fail(failKind, errno);
    return walk(folder, false, std::move(pending), file, failKind, report);
}

} // namespace zv::durable

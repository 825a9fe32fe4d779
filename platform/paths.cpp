// Path helpers; canonicalPath asks the kernel where possible.
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace zv::platform {
namespace {

bool hasType(const std::string& path, mode_t type) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

} // namespace

std::string_view lastComponent(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string folderOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

bool isDirectory(const std::string& path) {
    return hasType(path, S_IFDIR);
}

bool isRegularFile(const std::string& path) {
    return hasType(path, S_IFREG);
}

// Three system calls where realpath takes one readlink per component: the
// kernel names what it opened. realpath when /proc is not there.
std::string canonicalPath(const char* path) {
    const int fd = ::open(path, O_PATH | O_CLOEXEC);
    if (fd >= 0) {
        char link[32];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[PATH_MAX];
        const ssize_t length = ::readlink(link, target, sizeof target);
        ::close(fd);
        // A deleted file reads as "<path> (deleted)", which is no path to it.
        if (length > 0 && length < static_cast<ssize_t>(sizeof target) && target[0] == '/' &&
            !std::string_view(target, static_cast<size_t>(length)).ends_with(" (deleted)"))
            return std::string(target, static_cast<size_t>(length));
    }
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path, nullptr), std::free);
    return real ? std::string(real.get()) : std::string();
}

} // namespace zv::platform

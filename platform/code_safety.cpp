// Whether code may be read from a file: only when no one but root and the
// process's effective user owns or can change what its path leads to. The
// executable, the bundle and every folder on the way to them, up to the
// root, must be owned by root or by the effective user and writable by no
// group or other users; a process whose effective user is root takes only
// root's. The bundle's own owner earns no trust: a privileged process (or
// root given another user's environment) must not run code that its caller
// or another user placed. A folder that is sticky (like /tmp) may be
// world-writable when it lies above the folder that holds the bundle: there
// other users may add names but not rename or replace the ones followed.
// The folder that holds the bundle gets no such leave, because a search
// looks in it for names that are not there, which anyone could then make.
//
// Both the path as given and the path with its links resolved are checked,
// so that neither a folder that holds a link nor one the link leads into is
// left out. ACLs are not read: a folder that an ACL opens to other users
// passes, as it does for ssh.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/objects.h"
#include "platform/paths.h"

namespace zv::platform {
namespace {

bool parentOf(const std::string& path, std::string& parent) {
    if (path.find('/') == std::string::npos || path == "/") return false;
    parent = folderOf(path);
    return true;
}

bool isWithin(const std::string& path, const std::string& folder) {
    return folder == "/" || path == folder ||
           (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// Checks `path` and every folder above it, each to be owned by root or
// `owner`. Folders strictly above `holder` (the folder that holds the
// bundle) may be sticky and world-writable.
bool pathIsSafe(const std::string& path, const std::string& holder, uid_t owner) {
    std::string at = path;
    for (;;) {
        struct stat st;
        if (::stat(at.c_str(), &st) != 0) return false;
        const bool trusted_owner = st.st_uid == 0 || st.st_uid == owner;
        const bool sticky_above = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 &&
                                  !isWithin(at, holder) && isWithin(holder, at);
        const bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (!trusted_owner || (others_write && !sticky_above)) return false;
        if (!parentOf(at, at)) return true;
    }
}

} // namespace

int32_t executableSafety(const std::string& bundle_folder, const std::string& executable) {
    struct stat bundle_st;
    struct stat file_st;
    if (::stat(executable.c_str(), &file_st) != 0 || !S_ISREG(file_st.st_mode) ||
        ::stat(bundle_folder.c_str(), &bundle_st) != 0)
        return ZV_BUNDLE_EXECUTABLE_NOT_FOUND;
    const uid_t owner = geteuid();
    std::string holder;
    if (!parentOf(bundle_folder, holder)) return ZV_BUNDLE_EXECUTABLE_UNSAFE;
    const std::string real_bundle = canonicalPath(bundle_folder.c_str());
    const std::string real_file = canonicalPath(executable.c_str());
    std::string real_holder;
    if (real_bundle.empty() || real_file.empty() || !parentOf(real_bundle, real_holder))
        return ZV_BUNDLE_EXECUTABLE_UNSAFE;
    // The resolved file's folders up to the root, and the given path's, where
    // the two differ; the resolved bundle is on the file's way when the
    // executable lies inside it, as it does in every framework.
    bool safe = pathIsSafe(real_file, real_holder, owner) &&
                (isWithin(real_file, real_bundle) || pathIsSafe(real_bundle, real_holder, owner));
    if (safe && real_bundle != bundle_folder) safe = pathIsSafe(bundle_folder, holder, owner);
    return safe ? ZV_BUNDLE_LOADED : ZV_BUNDLE_EXECUTABLE_UNSAFE;
}

} // namespace zv::platform

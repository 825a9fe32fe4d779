// Paths as text and as files: the pieces of a path, what a path names, and
// the path with its links resolved. One set of helpers for the platform
// layer, the stream parser and mpa-config (the configuration-file library
// keeps its own, which work relative to an open folder).
#pragma once

#include <string>
#include <string_view>

namespace zv::platform {

// The text after the path's last '/'; the whole path when it has none.
std::string_view lastComponent(std::string_view path);

// The path up to its last '/': "/" for a name in the root folder, "." for a
// path without '/'.
std::string folderOf(std::string_view path);

// True when `path` names a folder, links followed.
bool isDirectory(const std::string& path);
bool isRegularFile(const std::string& path);

// The path with every symbolic link resolved, as realpath gives it; empty
// when it leads nowhere.
std::string canonicalPath(const char* path);

} // namespace zv::platform

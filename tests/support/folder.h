// What a folder holds, for tests that check a call left nothing behind, and
// a file-size limit for the calling process while a test needs one.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace zv::test {

// The names of the entries of `folder` for which `wanted(name)` holds, sorted.
template <typename Wanted>
std::vector<std::string> folderEntries(const std::filesystem::path& folder, Wanted wanted) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (wanted(name)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The names of all entries of `folder`, sorted.
inline std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
    return folderEntries(folder, [](const std::string&) { return true; });
}

// Lowers the process's file-size limit (RLIMIT_FSIZE) to `bytes` for the
// object's lifetime. Writing past it raises SIGXFSZ: a test that means to
// see the write fail instead ignores that signal itself.
class file_size_limit {
public:
    explicit file_size_limit(rlim_t bytes) {
        if (getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    file_size_limit(const file_size_limit&) = delete;
    file_size_limit& operator=(const file_size_limit&) = delete;
    ~file_size_limit() {
        if (set_) setrlimit(RLIMIT_FSIZE, &saved_);
    }

    // Whether the limit is in place.
    bool ok() const { return set_; }

private:
    rlimit saved_{};
    bool set_ = false;
};

} // namespace zv::test

// The one temporary folder of the C++ tests, the fuzz targets and the
// benchmarks: a fresh folder removed with everything in it at the end of its
// scope. It lives here so that every suite makes, names and removes its
// folders the same way instead of keeping a copy of its own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include <unistd.h>

namespace zv::test {

class temp_dir {
public:
    // In memory (where the machine has a writable /dev/shm) for tests that
    // write many files: the configuration-file writer syncs each one, which
    // a disk makes slow.
    enum place { kOnDisk, kInMemory };

    // Under TMPDIR (or /tmp), or in memory. Throws when no folder can be
    // made: a test must never fall back to writing where it runs.
    explicit temp_dir(place where = kOnDisk) {
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error) base = "/tmp";
        if (where == kInMemory && access("/dev/shm", W_OK) == 0) base = "/dev/shm";
        std::string pattern = (base / "zv-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder in " + base.string());
        path_ = pattern;
    }
    ~temp_dir() {
        std::error_code ignored;
        makeRemovable(path_);
        std::filesystem::remove_all(path_, ignored);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of `name` inside the folder.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    // Gives the owner back every right on the folders below `folder`, which a
    // test may have taken away (an unreadable folder cannot be emptied).
    static void makeRemovable(const std::filesystem::path& folder) {
        std::error_code ignored;
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
            if (entry.symlink_status(ignored).type() == std::filesystem::file_type::directory)
                makeRemovable(entry.path());
    }

    std::filesystem::path path_;
};

} // namespace zv::test

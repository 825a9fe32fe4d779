// A file synced by this process is not synced again while it stays as it
// was, and is synced again after any change to its bytes, size or
// attributes: the fsyncs counted through the table of system calls, on
// real files on disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "durable/replace.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_file.h"

namespace {

using namespace zv::test;

int fsyncs = 0;

// Lets the coarse clock move on: a file changed within the tick that a sync
// sees is synced again by the next one, whatever it finds.
void nextTick() {
    timespec resolution{};
    clock_getres(CLOCK_REALTIME_COARSE, &resolution);
    std::this_thread::sleep_for(std::chrono::nanoseconds(2 * resolution.tv_nsec + 1'000'000));
}

// The fsyncs that syncFile made for the file at `fd`.
int syncsOf(int fd) {
    durable_io table = *durableIoDefault();
    table.fsync = [](int descriptor) {
        ++fsyncs;
        return durableIoDefault()->fsync(descriptor);
    };
    fsyncs = 0;
    durableIoSet(&table);
    struct stat info;
    const bool synced = zv::durable::syncFile(fd, &info);
    durableIoSet(nullptr);
    EXPECT_TRUE(synced);
    return fsyncs;
}

TEST(SyncFile, SyncsAgainOnlyAfterAChange) {
    temp_dir dir;
    const std::string path = dir / "settings.cfg", other = dir / "other.cfg";
    writeFile(path, "[Log]\nx = 1\n");
    writeFile(other, "[Log]\nx = 2\n");
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    const int otherFd = open(other.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_GE(otherFd, 0);
    struct step {
        const char* name;
        void (*change)(int fd);
        int fsyncs;
    };
    const step steps[] = {
        {"first sync", [](int) {}, 1},
        {"nothing changed", [](int) {}, 0},
        {"nothing changed, again", [](int) {}, 0},
        {"a byte appended", [](int f) { ASSERT_EQ(pwrite(f, "y", 1, 12), 1); }, 1},
        {"nothing changed since", [](int) {}, 0},
        {"the same bytes written over", [](int f) { ASSERT_EQ(pwrite(f, "[Log]", 5, 0), 5); }, 1},
        {"its mode changed", [](int f) { ASSERT_EQ(fchmod(f, 0600), 0); }, 1},
        {"nothing changed at last", [](int) {}, 0},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change(fd);
        nextTick();
        EXPECT_EQ(syncsOf(fd), s.fsyncs);
    }
    // Another file is remembered on its own.
    EXPECT_EQ(syncsOf(otherFd), 1);
    EXPECT_EQ(syncsOf(otherFd), 0);
    EXPECT_EQ(syncsOf(fd), 0);
    close(fd);
    close(otherFd);
}

} // namespace

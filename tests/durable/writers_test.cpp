// Whether anyone has a file open for writing, as the kernel tells it by a
// read lease: asked of real files with real descriptors and mappings on
// disk and in memory, of a file another account owns, of a FIFO; and a
// process that opens the file for writing while the lease is held, which
// must not end the lease's holder.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "durable/replace.h"
#include "tests/support/other_user.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_file.h"

namespace {

using namespace zv::test;
using zv::durable::writers;
using zv::durable::writersOf;

const char* nameOf(writers answer) {
    switch (answer) {
    case writers::none:
        return "none";
    case writers::some:
        return "some";
    case writers::unknown:
        return "unknown";
    }
    return "?";
}

// Opens the file for reading, as a save holds the file it replaced.
int openForReading(const std::string& path) {
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

TEST(Writers, TheKernelTellsWhetherTheFileIsOpenForWriting) {
    struct writer_case {
        const char* name;
        // Does what the case is about to the file; returns what it keeps
        // open (a descriptor or mapping), released after the question.
        std::function<std::function<void()>(const std::string&)> arrange;
        writers expected;
    };
    auto closer = [](int fd) { return [fd] { close(fd); }; };
    const writer_case cases[] = {
        {"only the reader's own descriptor", [](const std::string&) { return [] {}; },
         writers::none},
        {"another reader", [&](const std::string& path) { return closer(openForReading(path)); },
         writers::none},
        {"an appender (a shell's >>) between its open and its close",
         [&](const std::string& path) {
             return closer(open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
         },
         writers::some},
        {"an appender that has closed the file again",
         [](const std::string& path) {
             close(open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
             return [] {};
         },
         writers::none},
        {"a shared writable mapping whose descriptor is closed",
         [](const std::string& path) -> std::function<void()> {
             const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
             void* map = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
             close(fd);
             if (map == MAP_FAILED) return [] {};
             return [map] { munmap(map, 4096); };
         },
         writers::some},
    };
    for (temp_dir::place where : {temp_dir::kOnDisk, temp_dir::kInMemory}) {
        temp_dir dir(where);
        for (const writer_case& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (where == temp_dir::kOnDisk ? ", on disk" : ", in memory"));
            const std::string path = dir / "settings.cfg";
            writeFile(path, "[Log]\nx = 1\n");
            const int reader = openForReading(path);
            ASSERT_GE(reader, 0);
            std::function<void()> release = c.arrange(path);
            EXPECT_STREQ(nameOf(writersOf(reader)), nameOf(c.expected));
            release();
            // The lease is given back: a writer may open the file at once.
            const int later = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            EXPECT_GE(later, 0) << strerror(errno);
            if (later >= 0) close(later);
            close(reader);
        }
    }
}

// The kernel grants a lease only to the file's owner (or CAP_LEASE) and only
// on a regular file: anyone else cannot be told.
TEST(Writers, UntoldForAnotherUsersFileAndForAFifo) {
    temp_dir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int end = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(end, 0);
    EXPECT_STREQ(nameOf(writersOf(end)), "unknown");
    close(end);

    ZV_TEST_ACCOUNT(other, "zv-test-b");
    const std::string path = dir / "settings.cfg";
    writeFile(path, "[Log]\nx = 1\n");
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const int answer = runAs(other, [&] {
        const int reader = openForReading(path);
        return reader < 0 ? 100 : static_cast<int>(writersOf(reader));
    });
    EXPECT_EQ(answer, static_cast<int>(writers::unknown)) << "100: the file could not be read";
}

// A process that opens the file for writing while the lease is held makes
// the kernel signal the holder (SIGIO, which ends a process, unless the
// descriptor names another). Here that opener comes at the worst moment, as
// soon as the lease is granted; the holder must live on and say no one.
TEST(Writers, AnOpenerDuringTheLeaseDoesNotEndTheHolder) {
    temp_dir dir;
    const std::string path = dir / "settings.cfg";
    writeFile(path, "[Log]\nx = 1\n");
    static std::string opened;
    static int breaker_error;
    durable_io table = *durableIoDefault();
    table.fcntl = [](int fd, int command, int argument) {
        const int result = durableIoDefault()->fcntl(fd, command, argument);
        if (command == F_SETLEASE && argument == F_RDLCK && result == 0) {
            // Without O_NONBLOCK the opener would wait for the lease to be
            // given back, which this very process is to do.
            const int writer = open(opened.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            breaker_error = writer < 0 ? errno : 0;
            if (writer >= 0) close(writer);
        }
        return result;
    };
    opened = path;
    const pid_t child = startChild([&] {
        const int reader = openForReading(path);
        durableIoSet(&table);
        const writers answer = writersOf(reader);
        durableIoSet(nullptr);
        // The signal, if any, is delivered by now: this process still runs.
        if (breaker_error != EWOULDBLOCK) return 10;
        return answer == writers::none ? 0 : 11;
    });
    int status = 0;
    ASSERT_TRUE(waitForStatus(child, 30.0, status));
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: the opener was not held off by the lease";
}

} // namespace

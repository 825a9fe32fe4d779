// Saves against other processes, in process: saves killed with SIGKILL at
// random moments, two users of the configuration library changing one file
// at once, and a save in a loop beside a process that appends lines to the
// file. Every test is bounded in time: children that do not end are killed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/mman.h>

#include "api/load_save.h"
#include "api/status.h"
#include "inifile/ini.h"
#include "inifile/ini_io.h"
#include "tests/support/document.h"
#include "tests/support/folder.h"
#include "tests/support/module.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_file.h"

namespace {

using namespace zv::test;

// Counters that children share with the test, in memory mapped by all.
template <typename T>
class shared_memory {
public:
    shared_memory() {
        void* memory =
            mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        value_ = memory == MAP_FAILED ? nullptr : new (memory) T{};
    }
    ~shared_memory() {
        if (value_) munmap(value_, sizeof(T));
    }
    shared_memory(const shared_memory&) = delete;
    shared_memory& operator=(const shared_memory&) = delete;
    T* operator->() const { return value_; }
    explicit operator bool() const { return value_ != nullptr; }

private:
    T* value_;
};

mpa_settings settingsWithBitrate(int32_t bitrate) {
    mpa_settings settings = filledSettings(0);
    settings.audio_bitrate = bitrate;
    return settings;
}

// A configuration file of at least `bytes` bytes: a section of entries
// key_0, key_1, ... without settings.
std::string largeFile(size_t bytes) {
    std::string text = "# a large configuration file\n[Other]\n";
    for (int i = 0; text.size() < bytes; ++i)
        text += "key_" + std::to_string(i) + " = " + std::string(60, 'v') + "\n";
    return text;
}

// Files that saves of settings.cfg left beside it ending with `suffix`:
// temporary files (".tmp") or the save lock file (".lock").
int leftovers(const fs::path& folder, std::string_view suffix = ".tmp") {
    return static_cast<int>(folderEntries(folder, [&](const std::string& name) {
                                return name.starts_with(".settings.cfg.") && name.ends_with(suffix);
                            }).size());
}

// A save killed at any moment leaves the old file or the new one, never
// anything between, and however many saves are killed, at most one
// temporary file and the lock file stay, which the next save removes.
TEST(KilledSaves, FileIsOldOrNewAndLeftoversStayBounded) {
    temp_dir dir(temp_dir::kInMemory);
    const std::string path = dir / "settings.cfg";
    writeFile(path, largeFile(4'000'000));
    mpa_settings first = settingsWithBitrate(128), second = settingsWithBitrate(384);
    ASSERT_EQ(mpaConfigSave(&second, path.c_str()), 0);
    const std::string b = readFile(path);
    ASSERT_EQ(mpaConfigSave(&first, path.c_str()), 0);
    const std::string a = readFile(path);

    std::mt19937 random(20240607);
    constexpr int kKills = 60;
    int leftBehind = 0, most = 0, mixed = 0;
    for (int kill_number = 0; kill_number < kKills; ++kill_number) {
        pid_t child = startChild([&] {
            for (mpa_settings one = first, other = second;;) {
                mpaConfigSave(&other, path.c_str());
                mpaConfigSave(&one, path.c_str());
            }
            return 0;
        });
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 60'000)(random)));
        kill(child, SIGKILL);
        EXPECT_EQ(waitForChild(child, 10.0), -1);
        std::string now = readFile(path);
        if (now != a && now != b) ++mixed;
        int left = leftovers(dir.path());
        leftBehind += left > 0;
        most = std::max(most, left);
    }
    EXPECT_EQ(mixed, 0);
    EXPECT_LE(most, 1);
    EXPECT_LE(leftovers(dir.path(), ".lock"), 1);
    ASSERT_EQ(mpaConfigSave(&first, path.c_str()), 0);
    EXPECT_EQ(readFile(path), a);
    EXPECT_EQ(leftovers(dir.path(), ""), 0);
    std::printf("%d kills: %d left a temporary file (at most %d at once), %d mixed files\n", kKills,
                leftBehind, most, mixed);
}

// Two users of the library each read the file, count up a key of their own
// and write the file back, as fast as they can. A change may be refused
// (the writer says 1) but never lost: each key ends up counting exactly the
// writes that said 0.
TEST(Concurrent, TwoReadChangeWriteUsersLoseNoChange) {
    struct counts {
        std::atomic<int> written[2];
        std::atomic<int> refused[2];
    };
    shared_memory<counts> shared;
    ASSERT_TRUE(shared);
    temp_dir dir(temp_dir::kInMemory);
    const std::string path = dir / "settings.cfg";
    writeFile(path, "# shared\n[Counts]\n");
    constexpr int kRounds = 300;
    const char* keys[2] = {"first", "second"};
    pid_t children[2];
    for (int user = 0; user < 2; ++user) {
        children[user] = startChild([&, user] {
            for (int round = 0; round < kRounds; ++round) {
                ini_file_stamp stamp;
                ini_node* document = iniReadFileEx(path.c_str(), &stamp, nullptr);
                int32_t count = iniGetInt32(document, "Counts", keys[user]);
                iniPutInt(document, "Counts", keys[user], count == INI_NOT_FOUND ? 1 : count + 1);
                if (iniWriteFileEx(document, path.c_str(), 1, &stamp, nullptr) == 0)
                    ++shared->written[user];
                else
                    ++shared->refused[user];
            }
            return 0;
        });
    }
    for (pid_t child : children)
        EXPECT_EQ(waitForChild(child, 120.0), 0);
    ini_document document(iniReadFile(path.c_str()));
    for (int user = 0; user < 2; ++user) {
        EXPECT_EQ(iniGetInt32(document.get(), "Counts", keys[user]), shared->written[user].load())
            << keys[user];
        std::printf("%s: %d writes, %d refused\n", keys[user], shared->written[user].load(),
                    shared->refused[user].load());
    }
}

// A process appends lines to the file, each by one write, as a shell's
// "echo line >> file" does, while saves run in a loop. No lock can hold
// such an appender off; the saves must keep every appended line and never
// duplicate one: a line can reach only the old file when the appender stays
// between its open and its close for longer than a save watches a writer.
TEST(Concurrent, SavesBesideABlindAppenderKeepItsLines) {
    struct state {
        std::atomic<bool> done;
        std::atomic<int> saved;
        std::atomic<int> failed;
    };
    shared_memory<state> shared;
    ASSERT_TRUE(shared);
    temp_dir dir(temp_dir::kInMemory);
    const std::string path = dir / "settings.cfg";
    writeFile(path, "# appended to\n[Log]\n");
    constexpr int kLines = 1000;
    pid_t appender = startChild([&] {
        for (int i = 1; i <= kLines; ++i) {
            std::string line = "line" + std::to_string(i) + " = " + std::to_string(i) + "\n";
            int fd = open(path.c_str(), O_WRONLY | O_APPEND);
            if (fd < 0 || write(fd, line.data(), line.size()) != ssize_t(line.size())) return 1;
            close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        shared->done = true;
        return 0;
    });
    pid_t saver = startChild([&] {
        for (int32_t bitrate = 0; !shared->done; ++bitrate) {
            mpa_settings settings = settingsWithBitrate(bitrate);
            ++(mpaConfigSave(&settings, path.c_str()) == 0 ? shared->saved : shared->failed);
        }
        return 0;
    });
    EXPECT_EQ(waitForChild(appender, 60.0), 0);
    shared->done = true;
    EXPECT_EQ(waitForChild(saver, 30.0), 0);

    std::multiset<std::string> lines;
    ini_document document(iniReadFile(path.c_str()));
    for (const ini_node* node = document.get(); node; node = node->next)
        if (std::string_view(node->name).starts_with("line")) lines.insert(node->name);
    std::set<std::string> distinct(lines.begin(), lines.end());
    EXPECT_EQ(lines.size(), distinct.size()) << "a line was written twice";
    int lost = kLines - static_cast<int>(distinct.size());
    std::printf("%d saves said 0, %d said 1; %d of %d appended lines lost\n", shared->saved.load(),
                shared->failed.load(), lost, kLines);
    EXPECT_GT(shared->saved.load(), 20) << "the saves should have run beside the appender";
    // None is lost on a machine that runs the appender when it is ready; one
    // that leaves it between its open and its write for longer than the 2 ms
    // a save watches a writer (a loaded machine, a sanitizer build) may lose
    // the line of that moment. Saves that did not ask the kernel for the
    // file's writers lost 4 to 13 on an idle machine.
    EXPECT_LE(lost, 3);
}

// Module users of one account saving one large file at once: each save
// takes the file's lock before it reads, so no save changes the file
// between another's read and write, and none gives up (with the lock taken
// only for the write, 19 of 100 such saves by 4 users failed as CHANGED).
TEST(Concurrent, ModuleUsersOfALargeFileWaitForEachOther) {
    shared_memory<std::atomic<int>> failed;
    ASSERT_TRUE(failed);
    temp_dir dir(temp_dir::kInMemory);
    const std::string path = dir / "settings.cfg";
    writeFile(path, largeFile(5'000'000));
    constexpr int kUsers = 4, kSaves = 6;
    std::vector<pid_t> users;
    for (int user = 0; user < kUsers; ++user) {
        users.push_back(startChild([&, user] {
            for (int i = 0; i < kSaves; ++i) {
                mpa_settings settings = settingsWithBitrate(user * 100 + i);
                if (mpaConfigSave(&settings, path.c_str()) != 0) ++*failed.operator->();
            }
            return 0;
        }));
    }
    for (pid_t user : users)
        EXPECT_EQ(waitForChild(user, 120.0), 0);
    std::printf("%d users x %d saves of a 5 MB file: %d failed\n", kUsers, kSaves, failed->load());
    EXPECT_EQ(failed->load(), 0);
    ini_document document(iniReadFile(path.c_str()));
    EXPECT_NE(iniFindValue(document.get(), "Other", "key_0"), nullptr);
    // The save that ended last was the last of its user's.
    EXPECT_EQ(iniGetInt32(document.get(), "MPA Settings", "audio_bitrate") % 100, kSaves - 1);
    EXPECT_EQ(leftovers(dir.path(), ""), 0);
}

// A program that ignores the save lock changes the file between the save's
// read and its write, again at each of the save's attempts. The save reads
// the changed file and starts over, five times in all: when the change
// stops before that, both changes are in the file; when it does not, the
// save gives 1 with CHANGED and the file holds the other program's change.
TEST(ChangedFile, SaveStartsOverFromTheChangedFileFiveTimes) {
    static std::string target;
    static int changes_left;
    ini_io table = *iniIoDefault();
    // The save has read the file and now makes its new one: the other
    // program's line comes in just then.
    table.openat = [](int folder, const char* path, int flags, mode_t mode) {
        const bool newFile = (flags & O_TMPFILE) == O_TMPFILE ||
                             ((flags & O_EXCL) != 0 && std::string_view(path).ends_with(".tmp"));
        if (newFile && changes_left > 0) {
            std::ofstream(target, std::ios::app)
                << "change_" << changes_left << " = " << changes_left << "\n";
            --changes_left;
        }
        return iniIoDefault()->openat(folder, path, flags, mode);
    };
    struct change_case {
        int changes;
        int32_t result;
        int32_t code;
        const char* reason;
    };
    const change_case cases[] = {
        {1, 0, MPA_CONFIG_STATUS_OK, "success"},
        {4, 0, MPA_CONFIG_STATUS_OK, "success"},
        {5, 1, MPA_CONFIG_STATUS_CHANGED,
         "was changed by another program during the save; not written"},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.changes) + " changes");
        temp_dir dir;
        target = dir / "settings.cfg";
        writeFile(target, "[Log]\nx = 1\n");
        changes_left = c.changes;
        mpa_settings saved = settingsWithBitrate(384);
        int32_t result;
        {
            scoped_io io(table);
            result = mpaConfigSave(&saved, target.c_str());
        }
        EXPECT_EQ(result, c.result);
        char reason[256];
        EXPECT_EQ(mpaConfigStatus(reason, sizeof reason), c.code);
        EXPECT_STREQ(reason, c.reason);
        EXPECT_EQ(changes_left, 0);
        ini_document document(iniReadFile(target.c_str()));
        for (int change = 1; change <= c.changes; ++change)
            EXPECT_EQ(
                iniGetInt32(document.get(), "Log", ("change_" + std::to_string(change)).c_str()),
                change);
        EXPECT_EQ(iniGetInt32(document.get(), "MPA Settings", "audio_bitrate"),
                  c.result == 0 ? 384 : INI_NOT_FOUND);
        EXPECT_EQ(leftovers(dir.path(), ""), 0);
    }
}

// Another save of the same user's holds the file's lock (its lock file,
// ".<name>.<uid>.lock", locked) for longer than a save waits: the save gives
// 1, UNWRITABLE, and says why; the file is as it was.
TEST(LockedFile, SaveThatWaitsTooLongSaysWhy) {
    temp_dir dir;
    const std::string path = dir / "settings.cfg";
    writeFile(path, "[Log]\nx = 1\n");
    const std::string lock = dir / (".settings.cfg." + std::to_string(geteuid()) + ".lock");
    const int holder = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    int pauses = 0;
    int64_t waited = 0;
    mpa_settings saved = settingsWithBitrate(384);
    int32_t result;
    {
        scoped_io io(countingPauses(&pauses, &waited));
        result = mpaConfigSave(&saved, path.c_str());
    }
    close(holder);
    EXPECT_EQ(result, 1);
    char reason[256];
    EXPECT_EQ(mpaConfigStatus(reason, sizeof reason), MPA_CONFIG_STATUS_UNWRITABLE);
    EXPECT_EQ(std::string(reason),
              std::string("could not be written: another save of the file took too long: ") +
                  std::strerror(EWOULDBLOCK));
    EXPECT_GT(pauses, 0);
    EXPECT_EQ(readFile(path), "[Log]\nx = 1\n");
}

// Another program appends to the file after the save's last check and
// before its rename, as one that ignores the save lock may: its bytes reach
// only the old file. They must end up where that program put them: an
// unfinished last line continued, never split; lines after the section the
// file ended in, never inside a settings section the save added after it.
TEST(CarriedOver, AppendedBytesLandWhereTheyWereWritten) {
    static std::string target, appended;
    static bool done;
    ini_io table = *iniIoDefault();
    table.renameat = [](int from_folder, const char* from, int to_folder, const char* to) {
        if (!done && std::string_view(to) == fs::path(target).filename().string()) {
            std::ofstream(target, std::ios::app) << appended;
            done = true;
        }
        return iniIoDefault()->renameat(from_folder, from, to_folder, to);
    };
    std::string settings; // all eleven keys: a save then changes lines in place only
    for (const char* key :
         {"audio_type", "audio_frequency", "audio_mode", "audio_layer", "psych_model",
          "audio_bitrate", "emphasis", "extension", "error_protection", "copyright", "original"})
        settings += std::string(key) + " = 0\n";
    struct append_case {
        const char* name;
        std::string old, appended;
        const char* section;
        const char* key;
        const char* value;
    };
    const append_case cases[] = {
        {"an unfinished entry, the settings section added after it", "[Log]\ncounter = 1", "5\n",
         "Log", "counter", "15"},
        {"whole lines, the settings section added after them", "[Log]\nx = 1\n", "y = 2\n", "Log",
         "y", "2"},
        {"whole lines after the settings section", "[MPA Settings]\n" + settings + "[Log]\nx = 1\n",
         "y = 2\n", "Log", "y", "2"},
        {"an unfinished comment line, kept as it was written",
         "[MPA Settings]\n" + settings + "[Log]\n# note", " more\nz = 3\n", "Log", "z", "3"},
    };
    for (const append_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        target = dir / "settings.cfg";
        appended = c.appended;
        done = false;
        writeFile(target, c.old);
        mpa_settings saved = settingsWithBitrate(384);
        {
            scoped_io io(table);
            EXPECT_EQ(mpaConfigSave(&saved, target.c_str()), 0);
        }
        EXPECT_TRUE(done);
        ini_document document(iniReadFile(target.c_str()));
        const char* value = iniFindValue(document.get(), c.section, c.key);
        EXPECT_STREQ(value ? value : "<none>", c.value) << readFile(target);
        EXPECT_EQ(iniGetInt32(document.get(), "MPA Settings", "audio_bitrate"), 384);
        EXPECT_EQ(iniFindValue(document.get(), "MPA Settings", c.key), nullptr) << readFile(target);
        EXPECT_EQ(readFile(target).find("# note more") == std::string::npos,
                  c.old.find("# note") == std::string::npos);
        EXPECT_EQ(leftovers(dir.path(), ""), 0);
    }
}

// After the rename the old file is watched for as long as the kernel says a
// writer has it open (a read lease refused, EAGAIN) and a few times where
// it cannot tell (EACCES: not the file's owner; EINVAL: a file system
// without leases); beside no writer it is looked at once, without a pause.
// The writer here holds the old file open from before the save and writes a
// line at the save's first pause; the line must be in the new file.
TEST(CarriedOver, OldFileIsWatchedWhileAWriterMayHoldIt) {
    static int refuse_with; // the error F_SETLEASE gives, 0: the kernel's answer
    static int writer;      // the writer's descriptor of the old file, -1: none
    static bool close_after_writing;
    static int pauses;
    ini_io table = *iniIoDefault();
    table.fcntl = [](int fd, int command, int argument) {
        if (command == F_SETLEASE && argument == F_RDLCK && refuse_with != 0) {
            errno = refuse_with;
            return -1;
        }
        return iniIoDefault()->fcntl(fd, command, argument);
    };
    table.nanosleep = [](const timespec* duration, timespec* left) {
        if (++pauses == 1 && writer >= 0) {
            const std::string line = "y = 2\n";
            if (write(writer, line.data(), line.size()) != ssize_t(line.size())) return -1;
            if (close_after_writing) {
                close(writer);
                writer = -1;
            }
        }
        return iniIoDefault()->nanosleep(duration, left);
    };
    std::string settings; // all eleven keys: the new file ends in [Log] too
    for (const char* key :
         {"audio_type", "audio_frequency", "audio_mode", "audio_layer", "psych_model",
          "audio_bitrate", "emphasis", "extension", "error_protection", "copyright", "original"})
        settings += std::string(key) + " = 0\n";
    struct watch_case {
        const char* name;
        bool writer, close_after_writing;
        int refuse_with;
        int pauses;
    };
    const watch_case cases[] = {
        {"no writer: the lease is granted at once", false, false, 0, 0},
        {"a writer that closes after its line: granted at the next look", true, true, 0, 1},
        {"a writer that keeps the file open: watched for 2 ms", true, false, 0, 19},
        {"lease refused as held (EAGAIN): watched for 2 ms", true, true, EAGAIN, 19},
        {"lease refused to a non-owner (EACCES): four looks", true, true, EACCES, 3},
        {"no leases on the file system (EINVAL): four looks", true, true, EINVAL, 3},
        {"no leases and no writer: four looks all the same", false, false, EINVAL, 3},
    };
    for (const watch_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const std::string path = dir / "settings.cfg";
        writeFile(path, "[MPA Settings]\n" + settings + "[Log]\nx = 1\n");
        refuse_with = c.refuse_with;
        close_after_writing = c.close_after_writing;
        pauses = 0;
        writer = c.writer ? open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC) : -1;
        mpa_settings saved = settingsWithBitrate(384);
        int32_t result;
        {
            scoped_io io(table);
            result = mpaConfigSave(&saved, path.c_str());
        }
        if (writer >= 0) close(writer);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(pauses, c.pauses);
        ini_document document(iniReadFile(path.c_str()));
        EXPECT_EQ(iniGetInt32(document.get(), "MPA Settings", "audio_bitrate"), 384);
        EXPECT_EQ(iniGetInt32(document.get(), "Log", "y"), c.writer ? 2 : INI_NOT_FOUND)
            << readFile(path);
    }
}

} // namespace

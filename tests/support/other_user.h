// Ordinary accounts besides the one the tests run as, for tests of what one
// user of a machine can do to another: read a file being saved, hold a save
// off, plant a link, share a file through a group. Made with groupadd and
// useradd when missing. Only root may act as another account, so a test that
// needs one skips, with the reason, unless it runs as root (CI does). Root
// itself runs as nobody where the permission bits are to refuse it.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zv::test {

struct user_account {
    std::string name;
    uid_t uid;
    gid_t gid; // its primary group
};

// The shared group of the tests' accounts; zv-test-a is a member, zv-test-b is not.
inline constexpr const char* kSharedGroup = "zv-test-proj";

namespace detail {

// Runs a user or group tool until `done` holds. Tests in parallel processes
// may run one at the same time: the tool then finds /etc/passwd locked, or
// the other has just made what this one was to make.
template <typename Done>
bool runTool(const std::string& command, Done done) {
    for (int attempt = 0; attempt < 50 && !done(); ++attempt) {
        if (std::system((command + " >/dev/null 2>&1").c_str()) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

inline bool ensureGroup(const char* name) {
    return runTool(std::string("groupadd ") + name, [&] { return getgrnam(name) != nullptr; });
}

inline bool inGroup(const char* user, const char* name) {
    const group* entry = getgrnam(name);
    if (entry == nullptr) return false;
    for (char** member = entry->gr_mem; *member != nullptr; ++member)
        if (user == std::string(*member)) return true;
    return false;
}

} // namespace detail

// The account zv-test-a (a member of kSharedGroup) or zv-test-b, made when
// missing; nullopt, with why, when it cannot be had.
inline std::optional<user_account> testAccount(const std::string& name, std::string* why) {
    const bool member = name == "zv-test-a";
    auto found = [&]() -> std::optional<user_account> {
        const passwd* entry = getpwnam(name.c_str());
        if (entry == nullptr || (member && !detail::inGroup(name.c_str(), kSharedGroup)))
            return std::nullopt;
        return user_account{name, entry->pw_uid, entry->pw_gid};
    };
    if (geteuid() != 0) {
        *why = "acts as the account " + name + ", which only root may";
        return std::nullopt;
    }
    if (auto account = found()) return account;
    if (!detail::ensureGroup(kSharedGroup)) {
        *why = std::string("groupadd ") + kSharedGroup + " failed";
        return std::nullopt;
    }
    const std::string groups = member ? std::string(" -G ") + kSharedGroup : "";
    detail::runTool("useradd -M -U -s /usr/sbin/nologin" + groups + " " + name,
                    [&] { return getpwnam(name.c_str()) != nullptr; });
    if (member)
        detail::runTool("usermod -a -G " + std::string(kSharedGroup) + " " + name,
                        [&] { return found().has_value(); });
    if (auto account = found()) return account;
    *why = "useradd " + name + " failed";
    return std::nullopt;
}

// The account nobody, which owns nothing and is in no group of the tests:
// what root runs as where it must be refused what the permission bits
// refuse. Looked up by name rather than assumed to be 65534. nullopt, with
// why, unless the tests run as root and the account exists.
inline std::optional<user_account> nobodyAccount(std::string* why) {
    if (geteuid() != 0) {
        *why = "acts as the account nobody, which only root may";
        return std::nullopt;
    }
    const passwd* entry = getpwnam("nobody");
    if (entry == nullptr) {
        *why = "this machine has no account nobody";
        return std::nullopt;
    }
    return user_account{"nobody", entry->pw_uid, entry->pw_gid};
}

// Makes the calling process the account, with its groups, for good: for a
// forked child only. False when it could not.
[[nodiscard]] inline bool becomeAccount(const user_account& account) {
    return initgroups(account.name.c_str(), account.gid) == 0 && setgid(account.gid) == 0 &&
           setuid(account.uid) == 0;
}

// What runAs returns when the child could not become the account.
inline constexpr int kCannotBecome = -2;

// Runs work() in a forked child as the account, with its groups; the child's
// exit code is what work returns. kCannotBecome when the child could not
// become the account, -1 when it did not exit by itself.
template <typename Work>
int runAs(const user_account& account, Work work) {
    // The child's exit code for "could not become the account": above what
    // the tests' work returns, below the shell's codes (126 and up).
    constexpr int kBecomeFailed = 125;
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (!becomeAccount(account)) _exit(kBecomeFailed);
        _exit(work());
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (!WIFEXITED(status)) return -1;
    if (WEXITSTATUS(status) == kBecomeFailed) return kCannotBecome;
    return WEXITSTATUS(status);
}

// A runtime folder, /run/user/<uid>, made for a test as a login session
// makes it (the account's, mode 0700) and removed after with what it holds.
// One that is there already belongs to a session of the account's and is
// left alone: made() is false, with why, as it is without root. Tests in
// parallel processes that need the same account's take turns (flock on a
// file beside it), so that none finds another's and none removes it under
// another's feet.
class runtime_folder {
public:
    runtime_folder(uid_t uid, gid_t gid, std::string* why)
        : path_("/run/user/" + std::to_string(uid)) {
        if (geteuid() != 0) {
            *why = "makes " + path_ + ", which only root may";
            return;
        }
        std::error_code ignored;
        std::filesystem::create_directories("/run/user", ignored);
        const std::string turn = "/run/user/.zv-test-" + std::to_string(uid) + ".lock";
        turn_ = open(turn.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        struct stat info {};
        if (turn_ < 0 || flock(turn_, LOCK_EX) != 0) {
            *why = "cannot take " + turn;
        } else if (lstat(path_.c_str(), &info) == 0) {
            *why = path_ + " exists already (a session of the account's)";
        } else if (mkdir(path_.c_str(), 0700) != 0) {
            *why = "cannot make " + path_;
        } else {
            made_ = true;
            ready_ = chown(path_.c_str(), uid, gid) == 0 && chmod(path_.c_str(), 0700) == 0;
            if (!ready_) *why = "cannot give " + path_ + " to its account";
        }
    }
    ~runtime_folder() {
        std::error_code ignored;
        if (made_) std::filesystem::remove_all(path_, ignored);
        if (turn_ >= 0) close(turn_); // and the next test's turn
    }
    runtime_folder(const runtime_folder&) = delete;
    runtime_folder& operator=(const runtime_folder&) = delete;

    bool made() const { return ready_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int turn_ = -1;
    bool made_ = false;
    bool ready_ = false;
};

} // namespace zv::test

// Declares `variable`, the account `name`, or skips the test with the reason.
#define ZV_TEST_ACCOUNT(variable, name)                                                            \
    std::string variable##_why;                                                                    \
    const std::optional<zv::test::user_account> variable##_found =                                 \
        zv::test::testAccount(name, &variable##_why);                                              \
    if (!variable##_found) GTEST_SKIP() << variable##_why;                                         \
    const zv::test::user_account& variable = *variable##_found

// The temporary file of mpa-encode's OUT and its removal on a signal.
#include "host/encode_output.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace zv::host {
namespace {

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The one temporary file a signal removes: a fixed buffer, since the handler
// may only make async-signal-safe calls. Empty when there is none.
char gTemporary[PATH_MAX];

extern "C" void removeAndDie(int signal_number) {
    if (gTemporary[0] != '\0') (void)unlink(gTemporary); // nothing to do if it fails
    // The default action ends the program as the signal means it to, with
    // the status that tells the caller which signal it was.
    std::signal(signal_number, SIG_DFL);
    (void)raise(signal_number);
}

// With the signals blocked, as a handler must not see half a name.
void setSignalFile(const std::string& path) {
    const size_t length = std::min(path.size(), sizeof gTemporary - 1);
    std::memcpy(gTemporary, path.data(), length);
    gTemporary[length] = '\0';
}

void installHandlers() {
    struct sigaction action {};
    action.sa_handler = removeAndDie;
    sigemptyset(&action.sa_mask);
    for (int s : kCleanedSignals)
        sigaddset(&action.sa_mask, s);
    for (int s : kCleanedSignals) {
        struct sigaction old {};
        // A signal the caller ignores (nohup, a shell's background job)
        // stays ignored.
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        (void)sigaction(s, &action, nullptr); // cannot fail for these signals
    }
    // A write past the file size limit then fails with EFBIG, and the error
    // removes the temporary file, instead of the signal ending the program
    // with the file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
}

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

} // namespace

blocked_signals::blocked_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanedSignals)
        sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &previous);
}

blocked_signals::~blocked_signals() {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

pending_output::~pending_output() {
    if (fd >= 0) close(fd);
    if (!committed && !temporary.empty()) {
        blocked_signals blocked;
        (void)unlink(temporary.c_str()); // it is ours; a failure leaves nothing to do
        gTemporary[0] = '\0';
    }
}

bool openOutput(const std::string& target, pending_output& out, std::string& error) {
    if (platform::isDirectory(target)) {
        error = target + " is a folder";
        return false;
    }
    out.target = target;
    installHandlers();
    // ".<name>.XXXXXX" beside OUT: on the same file system, so that the
    // rename is one step, and hidden from a listing of the folder.
    std::string pattern = platform::folderOf(target) + "/." +
                          std::string(platform::lastComponent(target)) + ".XXXXXX";
    {
        blocked_signals blocked;
        out.fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (out.fd < 0) {
            error = systemError("cannot write " + target);
            return false;
        }
        // Named to the handler before the signals are let through: one that
        // came once the file was there removes it.
        out.temporary = pattern;
        setSignalFile(out.temporary);
    }
    return true;
}

bool writeOutput(pending_output& out, const unsigned char* data, size_t size, std::string& error) {
    while (size > 0) {
        const ssize_t wrote = write(out.fd, data, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            error = systemError("cannot write " + out.target);
            return false;
        }
        data += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

bool commitOutput(pending_output& out, std::string& error) {
    // mkstemp makes the file readable by its owner alone; OUT gets what
    // any new file of the user's gets.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(out.fd, 0666 & ~mask) != 0 || fsync(out.fd) != 0) {
        error = systemError("cannot write " + out.target);
        return false;
    }
    const int fd = out.fd;
    out.fd = -1;
    if (close(fd) != 0) {
        error = systemError("cannot write " + out.target);
        return false;
    }
    blocked_signals blocked;
    if (rename(out.temporary.c_str(), out.target.c_str()) != 0) {
        error = systemError("cannot write " + out.target);
        return false;
    }
    out.committed = true;
    gTemporary[0] = '\0';
    return true;
}

} // namespace zv::host

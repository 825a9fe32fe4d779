// mpa-encode's OUT on durable output, the removal of its replacement file on
// a signal, and the messages of its failures.
#include "host/encode_output.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace zv::host {
namespace {

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The one replacement file a signal removes, by its folder's descriptor and
// its name there: fixed storage, since the handler may only make
// async-signal-safe calls. An empty name when there is none.
int gFolder = -1;
char gTemporary[NAME_MAX + 1];

extern "C" void removeAndDie(int signal_number) {
    if (gTemporary[0] != '\0') (void)unlinkat(gFolder, gTemporary, 0); // nothing to do if it fails
    // The default action ends the program as the signal means it to, with
    // the status that tells the caller which signal it was.
    std::signal(signal_number, SIG_DFL);
    (void)raise(signal_number);
}

// With the signals blocked, as a handler must not see half a name.
void setSignalFile(int folder, const std::string& name) {
    const size_t length = std::min(name.size(), sizeof gTemporary - 1);
    std::memcpy(gTemporary, name.data(), length);
    gTemporary[length] = '\0';
    gFolder = folder;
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
    // removes the replacement file, instead of the signal ending the program
    // with the file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
}

// Why OUT could not be written, in the words of the module's save.
std::string failure(const std::string& target, const durable::file_report& report) {
    switch (report.result.kind) {
    case DURABLE_FAIL_LINK:
        return "cannot write " + target +
               ": it is reached through a symbolic link that another user made in a shared "
               "folder; the link was not followed";
    case DURABLE_FAIL_NOT_REGULAR:
        if (report.result.error == EISDIR) return target + " is a folder";
        return "cannot write " + target +
               ": it is a socket; OUT may be a regular file, a device or a FIFO";
    default:
        return "cannot write " + target + ": " + std::strerror(report.result.error);
    }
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
    blocked_signals blocked;
    file.reset(); // removes a replacement file that is not OUT yet
    gTemporary[0] = '\0';
}

bool openOutput(const std::string& target, pending_output& out, std::string& error) {
    out.target = target;
    installHandlers();
    durable::file_report report;
    durable::target_output& file = out.file.emplace();
    // Standard output by a name of its own (/dev/stdout, /proc/self/fd/1)
    // is the descriptor the caller gave: written as it is, where a name in
    // /proc could never be replaced.
    if (durable::namesDescriptor(target.c_str(), STDOUT_FILENO)) {
        file.openDescriptor(STDOUT_FILENO);
        return true;
    }
    if (!file.open(target.c_str(), report)) {
        error = failure(target, report);
        return false;
    }
    if (!file.replaces()) return true;
    blocked_signals blocked;
    if (!file.create(report)) {
        error = failure(target, report);
        return false;
    }
    // Named to the handler before the signals are let through: one that
    // came once the file was there removes it.
    setSignalFile(file.folder(), file.temporary());
    return true;
}

bool writeOutput(pending_output& out, const unsigned char* data, size_t size, std::string& error) {
    durable::file_report report;
    if (out.file->write(data, size, report)) return true;
    error = failure(out.target, report);
    return false;
}

bool commitOutput(pending_output& out, std::string& error) {
    durable::file_report report;
    if (!out.file->finish(report)) {
        error = failure(out.target, report);
        return false;
    }
    blocked_signals blocked;
    if (!out.file->commit(report)) {
        error = failure(out.target, report);
        return false;
    }
    gTemporary[0] = '\0';
    return true;
}

} // namespace zv::host

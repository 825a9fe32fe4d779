// mpa-encode's OUT, written whole or not at all: the stream goes into a
// temporary file beside OUT, which is renamed over OUT once it is complete
// and removed on an error or when SIGINT, SIGTERM or SIGHUP ends the program.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>

namespace zv::host {

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread while it lives. The
// handler that removes the temporary file must never see its name half
// written, and runs on whichever thread does not block them: threads other
// than the main one are started with them blocked.
struct blocked_signals {
    sigset_t previous;
    blocked_signals();
    ~blocked_signals();
    blocked_signals(const blocked_signals&) = delete;
    blocked_signals& operator=(const blocked_signals&) = delete;
};

struct pending_output {
    std::string target;
    std::string temporary;
    int fd = -1;
    bool committed = false;

    pending_output() = default;
    pending_output(const pending_output&) = delete;
    pending_output& operator=(const pending_output&) = delete;
    ~pending_output(); // removes the temporary file unless it became OUT
};

// Makes the temporary file beside `target` and has the signals above
// remove it. On failure, why, with the path.
bool openOutput(const std::string& target, pending_output& out, std::string& error);

bool writeOutput(pending_output& out, const unsigned char* data, size_t size, std::string& error);

// Syncs the temporary file, gives it the mode a new file gets, and renames
// it to OUT.
bool commitOutput(pending_output& out, std::string& error);

} // namespace zv::host

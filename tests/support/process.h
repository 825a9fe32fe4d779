// Other processes of a test: a forked child that runs a piece of the test,
// waited for within a bound, and a program run to its end with its output.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zv::test {

// Runs `work` in a child process, whose exit code is what it returns.
template <typename Work>
pid_t startChild(Work work) {
    pid_t child = fork();
    if (child == 0) _exit(work());
    return child;
}

// The exit code of the child, or -1 when it did not exit by itself within
// `seconds` (it is then killed) or was killed.
inline int waitForChild(pid_t child, double seconds) {
    if (child < 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Runs the shell command and returns what it writes to standard output;
// *status is pclose's status (0 when the command exited with 0), -1 when
// the command could not be started.
inline std::string programOutput(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return out;
    }
    char piece[1024];
    while (std::fgets(piece, sizeof piece, pipe) != nullptr)
        out += piece;
    *status = pclose(pipe);
    return out;
}

} // namespace zv::test

// Other processes of a test: a forked child that runs a piece of the test,
// waited for within a bound, and a program run to its end with its output
// (standard output alone, or both outputs and how it ended).
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zv::test {

// Runs `work` in a child process, whose exit code is what it returns.
template <typename Work>
pid_t startChild(Work work) {
    pid_t child = fork();
    if (child == 0) _exit(work());
    return child;
}

// Waits for the child within `seconds`: true with waitpid's status when it
// ended by itself, false when it did not (it is then killed) or cannot be
// waited for.
inline bool waitForStatus(pid_t child, double seconds, int& status) {
    if (child < 0) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return true;
        if (done < 0) return false;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The exit code of the child, or -1 when it did not exit by itself within
// `seconds` (it is then killed) or was killed.
inline int waitForChild(pid_t child, double seconds) {
    int status = 0;
    if (!waitForStatus(child, seconds, status)) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts args[0] with the arguments, standard input from /dev/null and the
// outputs on `out` and `err` (/dev/null where -1); `prepare` runs in the
// child first (a limit, a folder) and returns false to give up.
template <typename Prepare>
pid_t startProgram(const std::vector<std::string>& args, int out, int err, Prepare prepare) {
    std::vector<std::string> words = args;
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child != 0) return child;
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(out >= 0 ? out : null, 1);
    dup2(err >= 0 ? err : null, 2);
    if (!prepare()) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
}

inline pid_t startProgram(const std::vector<std::string>& args) {
    return startProgram(args, -1, -1, [] { return true; });
}

// How a program run to its end ended, and what it wrote.
struct program_run {
    int status = -1; // the exit code, or -1 when it did not exit
    int signal = 0;  // the signal that ended it, or 0
    std::string out;
    std::string err;
};

// Runs the program to its end (killed after `seconds`), both outputs read
// as it writes them.
template <typename Prepare>
program_run runProgram(const std::vector<std::string>& args, Prepare prepare,
                       double seconds = 120) {
    program_run run;
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return run;
    }
    const pid_t child = startProgram(args, out[1], err[1], prepare);
    close(out[1]);
    close(err[1]);
    pollfd ends[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&run.out, &run.err};
    for (int open_ends = 2; open_ends > 0;) {
        if (poll(ends, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (ends[i].fd < 0 || ends[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(ends[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<size_t>(got));
                continue;
            }
            close(ends[i].fd);
            ends[i].fd = -1;
            --open_ends;
        }
    }
    int status = 0;
    if (!waitForStatus(child, seconds, status)) return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

inline program_run runProgram(const std::vector<std::string>& args) {
    return runProgram(args, [] { return true; });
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

// import_loop: a host that loads the configuration module once and imports
// media files through it in a loop, the way an encoder host that stays open
// does. Prints, per file, the median over the rounds of the mean time of one
// import, so that compare.sh can set it beside whole-process runs.
//   import_loop MODULE COUNT ROUNDS FILE...
// A round is COUNT imports, or as many more as make it last 20 ms, so that
// short imports are not timed in rounds that one descheduling can spoil.
// Output, one line per file: <file> <median µs per import> <result of the last load>
//
// With --floor, each file's import is set beside its floor: what its media
// reads alone cost, the file opened, fstat-ed, read with the preads that the
// parser made in one import (recorded by this program's own pread64, which
// the parser's calls reach before the C library's) and closed, timed the
// same way. import_cost.sh runs it.
//   import_loop --floor MODULE COUNT ROUNDS FILE...
// Output: <file> <µs per import> <µs per floor> <ratio> <preads> <result of the last load>
//
// With --trace, one import and one floor of each file lie between marker
// calls (a write of "zv-mark" to descriptor -1), so that an strace of the
// run shows the system calls of each; the first import, which maps the
// parser, comes before them.
//   import_loop --trace MODULE FILE...
#include "api/mpa_config.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One pread of the parser: how much from where.
struct read_call {
    size_t size;
    off_t offset;
};

bool recording = false;
std::vector<read_call> recorded;

using pread_fn = ssize_t (*)(int, void*, size_t, off_t);

pread_fn realPread() {
    static const pread_fn real = reinterpret_cast<pread_fn>(dlsym(RTLD_NEXT, "pread64"));
    return real;
}

// The shortest round: long enough that one descheduling cannot spoil it.
constexpr double kRoundMicroseconds = 20'000;

// The median over `rounds` of the mean time of `work` in a round of at least
// `count` calls (more when that lasts under kRoundMicroseconds).
template <typename Work>
double medianMicroseconds(long count, long rounds, Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    work();
    const std::chrono::duration<double, std::micro> once =
        (std::chrono::steady_clock::now() - start) / 2;
    const long per_round =
        std::max(count, static_cast<long>(kRoundMicroseconds / std::max(once.count(), 0.1)));
    std::vector<double> per_call;
    for (long r = 0; r < rounds; ++r) {
        const auto round_start = std::chrono::steady_clock::now();
        for (long i = 0; i < per_round; ++i)
            work();
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - round_start;
        per_call.push_back(took.count() / static_cast<double>(per_round));
    }
    std::sort(per_call.begin(), per_call.end());
    return per_call[per_call.size() / 2];
}

// The media reads of one import alone, as the parser makes them.
void floorReads(const char* path, const std::vector<read_call>& calls, std::vector<char>& buffer) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0)
        for (const read_call& call : calls)
            (void)realPread()(fd, buffer.data(), call.size, call.offset); // timed, not used
    close(fd);
}

// A call that strace shows and that does nothing.
void mark() {
    (void)write(-1, "zv-mark", 7); // fails with EBADF, by design
}

} // namespace

// The parser's preads come here first: this program exports the name.
extern "C" ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
    if (recording) recorded.push_back({size, offset});
    return realPread()(fd, buffer, size, offset);
}

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    const bool floor = mode == "--floor";
    const bool trace = mode == "--trace";
    const int first = floor || trace ? 2 : 1;
    if (argc < first + (trace ? 2 : 4)) {
        std::fprintf(stderr, "usage: import_loop [--floor] MODULE COUNT ROUNDS FILE...\n"
                             "       import_loop --trace MODULE FILE...\n");
        return 2;
    }
    void* module = dlopen(argv[first], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "import_loop: %s\n", dlerror());
        return 1;
    }
    auto get_api = reinterpret_cast<mpa_config_get_api_fn>(dlsym(module, "MPAConfigGetAPIExt"));
    auto load = get_api ? reinterpret_cast<mpa_config_load_fn>(get_api(MPA_CONFIG_LOAD)) : nullptr;
    if (load == nullptr) return 1;
    const long count = trace ? 0 : std::strtol(argv[first + 1], nullptr, 10);
    const long rounds = trace ? 1 : std::max(1L, std::strtol(argv[first + 2], nullptr, 10));

    mpa_settings settings{};
    for (int f = first + (trace ? 1 : 3); f < argc; ++f) {
        const char* path = argv[f];
        // The first import maps the parser; the second is recorded.
        int32_t rc = load(&settings, path);
        recorded.clear();
        recording = true;
        rc = load(&settings, path);
        recording = false;
        const std::vector<read_call> calls = recorded;
        size_t largest = 1;
        for (const read_call& call : calls)
            largest = std::max(largest, call.size);
        std::vector<char> buffer(largest);
        if (trace) {
            mark();
            rc = load(&settings, path);
            mark();
            floorReads(path, calls, buffer);
            mark();
            std::printf("%s %d\n", path, rc);
            continue;
        }
        double import_us = 0;
        if (count > 0)
            import_us = medianMicroseconds(count, rounds, [&] { rc = load(&settings, path); });
        if (!floor) {
            std::printf("%s %.2f %d\n", path, import_us, rc);
            continue;
        }
        const double floor_us =
            medianMicroseconds(count, rounds, [&] { floorReads(path, calls, buffer); });
        std::printf("%s %.2f %.2f %.2f %zu %d\n", path, import_us, floor_us,
                    floor_us > 0 ? import_us / floor_us : 0.0, calls.size(), rc);
    }
    return 0;
}

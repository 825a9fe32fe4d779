// import_loop: a host that loads the configuration module once and imports
// media files through it in a loop, the way an encoder host that stays open
// does. Prints, per file, the median over the rounds of the mean time of one
// import, so that compare.sh can set it beside whole-process runs; run under
// `strace -c` with COUNT 0 and COUNT n, the difference is what n imports cost
// in system calls.
//   import_loop MODULE COUNT ROUNDS FILE...
// A round is COUNT imports, or as many more as make it last 20 ms, so that
// short imports are not timed in rounds that one descheduling can spoil.
// Output, one line per file: <file> <median µs per import> <result of the last load>
#include "api/mpa_config.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: import_loop MODULE COUNT ROUNDS FILE...\n");
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "import_loop: %s\n", dlerror());
        return 1;
    }
    auto get_api = reinterpret_cast<mpa_config_get_api_fn>(dlsym(module, "MPAConfigGetAPIExt"));
    auto load = get_api ? reinterpret_cast<mpa_config_load_fn>(get_api(MPA_CONFIG_LOAD)) : nullptr;
    if (load == nullptr) return 1;
    const long count = std::strtol(argv[2], nullptr, 10);
    const long rounds = std::max(1L, std::strtol(argv[3], nullptr, 10));

    mpa_settings settings{};
    for (int f = 4; f < argc; ++f) {
        // The first import maps the parser.
        int32_t rc = -1;
        long per_round = count;
        if (count > 0) {
            const auto start = std::chrono::steady_clock::now();
            rc = load(&settings, argv[f]);
            rc = load(&settings, argv[f]);
            const std::chrono::duration<double, std::micro> once =
                (std::chrono::steady_clock::now() - start) / 2;
            per_round = std::max(count, static_cast<long>(20'000 / std::max(once.count(), 0.1)));
        }
        std::vector<double> per_import;
        for (long r = 0; r < rounds && count > 0; ++r) {
            const auto start = std::chrono::steady_clock::now();
            for (long i = 0; i < per_round; ++i)
                rc = load(&settings, argv[f]);
            const std::chrono::duration<double, std::micro> took =
                std::chrono::steady_clock::now() - start;
            per_import.push_back(took.count() / static_cast<double>(per_round));
        }
        double median = 0;
        if (!per_import.empty()) {
            std::sort(per_import.begin(), per_import.end());
            median = per_import[per_import.size() / 2];
        }
        std::printf("%s %.2f %d\n", argv[f], median, rc);
    }
    return 0;
}

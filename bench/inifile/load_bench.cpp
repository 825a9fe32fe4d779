// Measures a load: the module's load (opened with dlopen, as a host opens
// it) and the library's read of a typical 30-line configuration file three
// folders deep, each against inih's ini_parse of the same file (built with
// ZV_HAVE_INIH), printed as ratios after the runs; and the module's load of
// the largest files a load reads, 256 MB of lines that make no node, and
// 262,000 headers.
#include "api/mpa_config.h"
#include "bench/inifile/bench_files.h"
#include "inifile/ini.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_file.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#ifdef ZV_HAVE_INIH
#include <ini.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using zv::bench::settingKeys;
using zv::bench::typicalFile;

// The module as a host loads it: its load operation.
mpa_config_load_fn moduleLoad() {
    static mpa_config_load_fn load = [] {
        void* image = dlopen(ZV_MODULE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (image == nullptr) return static_cast<mpa_config_load_fn>(nullptr);
        auto getApi = reinterpret_cast<mpa_config_get_api_fn>(dlsym(image, "MPAConfigGetAPIExt"));
        return getApi ? reinterpret_cast<mpa_config_load_fn>(getApi(MPA_CONFIG_LOAD)) : nullptr;
    }();
    return load;
}

class load_bench_files {
public:
    load_bench_files() : typical_(folder_ / "one/two/three/settings.cfg") {
        zv::test::writeFile(typical_, typicalFile());
    }
    const std::string& typical() const { return typical_; }
    std::string path(const char* name) const { return folder_ / name; }

private:
    zv::test::temp_dir folder_;
    std::string typical_;
};

const load_bench_files& files() {
    static load_bench_files instance;
    return instance;
}

// The module's load, or null when the module cannot be loaded (the
// benchmark is then skipped).
mpa_config_load_fn moduleLoadOrSkip(benchmark::State& state) {
    mpa_config_load_fn load = moduleLoad();
    if (load == nullptr) state.SkipWithError("the module cannot be loaded");
    return load;
}

void BM_ModuleLoadTypical(benchmark::State& state) {
    mpa_config_load_fn load = moduleLoadOrSkip(state);
    if (load == nullptr) return;
    mpa_settings settings{};
    for (auto _ : state)
        if (load(&settings, files().typical().c_str()) != 0) state.SkipWithError("load failed");
}

void BM_ReadFileTypical(benchmark::State& state) {
    int32_t value = 0;
    for (auto _ : state) {
        ini_node* document = iniReadFile(files().typical().c_str());
        // What a load then does with the document.
        for (const char* key : settingKeys)
            iniValueIO(document, "load", "MPA Settings", key, "int", &value, nullptr);
        benchmark::DoNotOptimize(value);
        iniFree(document);
    }
}

#ifdef ZV_HAVE_INIH
// The same lookups with inih: each of the eleven keys of the section taken
// as it is met.
int takeSetting(void* user, const char* section, const char* name, const char* value) {
    auto* settings = static_cast<int32_t*>(user);
    if (strcasecmp(section, "MPA Settings") != 0) return 1;
    for (size_t i = 0; i < std::size(settingKeys); ++i)
        if (strcasecmp(name, settingKeys[i]) == 0) settings[i] = atoi(value);
    return 1;
}

void BM_InihParseTypical(benchmark::State& state) {
    int32_t settings[std::size(settingKeys)] = {};
    for (auto _ : state) {
        if (ini_parse(files().typical().c_str(), takeSetting, settings) != 0)
            state.SkipWithError("ini_parse failed");
        benchmark::DoNotOptimize(settings);
    }
}
BENCHMARK(BM_InihParseTypical);
#endif

BENCHMARK(BM_ModuleLoadTypical);
BENCHMARK(BM_ReadFileTypical);

// The largest files a load reads: the time of one load of each.
struct large_file {
    const char* name;
    std::string piece; // repeated up to the size
    int64_t size;
};

const large_file largeFiles[] = {
    {"line_ends_256MB", "\n", INI_READ_SIZE_LIMIT},
    {"crlf_256MB", "\r\n", INI_READ_SIZE_LIMIT},
    {"nul_lines_256MB", std::string("\0\n", 2), INI_READ_SIZE_LIMIT},
    {"headers_262000", "[s]\n", 262'000 * 4},
};

// Runs `parse` on the large file of the benchmark's argument, made for it
// and removed after it.
template <typename Parse>
void parseLarge(benchmark::State& state, Parse parse) {
    const large_file& file = largeFiles[state.range(0)];
    state.SetLabel(file.name);
    const std::string path = files().path("large.cfg");
    {
        std::string text;
        text.reserve(static_cast<size_t>(file.size));
        while (static_cast<int64_t>(text.size() + file.piece.size()) <= file.size)
            text += file.piece;
        zv::test::writeFile(path, text);
    }
    for (auto _ : state)
        parse(path.c_str());
    state.SetBytesProcessed(state.iterations() * file.size);
    std::filesystem::remove(path);
}

void BM_ModuleLoadLarge(benchmark::State& state) {
    mpa_config_load_fn load = moduleLoadOrSkip(state);
    if (load == nullptr) return;
    mpa_settings settings{};
    parseLarge(state, [&](const char* path) { benchmark::DoNotOptimize(load(&settings, path)); });
}
BENCHMARK(BM_ModuleLoadLarge)
    ->DenseRange(0, std::size(largeFiles) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

#ifdef ZV_HAVE_INIH
void BM_InihParseLarge(benchmark::State& state) {
    int32_t settings[std::size(settingKeys)] = {};
    parseLarge(state, [&](const char* path) {
        benchmark::DoNotOptimize(ini_parse(path, takeSetting, settings));
    });
}
BENCHMARK(BM_InihParseLarge)
    ->DenseRange(0, std::size(largeFiles) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
#endif

// Prints, after the usual table, each measurement against inih's.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                times_[run.benchmark_name()] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const {
#ifndef ZV_HAVE_INIH
        std::printf("inih not built in (libinih-dev): no ratios\n");
#endif
        print("BM_ModuleLoadTypical", "BM_InihParseTypical", "30 lines");
        print("BM_ReadFileTypical", "BM_InihParseTypical", "30 lines");
        for (size_t i = 0; i < std::size(largeFiles); ++i) {
            const std::string arg = "/" + std::to_string(i) + "/iterations:3";
            print("BM_ModuleLoadLarge" + arg, "BM_InihParseLarge" + arg, largeFiles[i].name);
        }
    }

private:
    void print(const std::string& ours, const std::string& theirs, const char* what) const {
        auto mine = times_.find(ours);
        auto inih = times_.find(theirs);
        if (mine == times_.end() || inih == times_.end()) return;
        std::printf("%-20s %-16s %s, inih %s: %.2fx inih\n", ours.substr(0, ours.find('/')).c_str(),
                    what, duration(mine->second).c_str(), duration(inih->second).c_str(),
                    mine->second / inih->second);
    }

    static std::string duration(double seconds) {
        char text[32];
        if (seconds < 1e-3)
            std::snprintf(text, sizeof text, "%8.2f us", seconds * 1e6);
        else
            std::snprintf(text, sizeof text, "%8.1f ms", seconds * 1e3);
        return text;
    }

    std::map<std::string, double> times_; // wall time per iteration, s
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}

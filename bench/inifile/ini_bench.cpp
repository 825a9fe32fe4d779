// Measures the reader and the writer on a typical 30-line configuration file
// and on a 10 MB file of the same kind of lines, the whole save cycle
// (read, set eleven values, write) that the module performs, and that save
// when the file already holds the values.
#include "bench/inifile/bench_files.h"
#include "inifile/ini.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_file.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using zv::bench::settingKeys;
using zv::bench::typicalFile;

// About 10 MB of sections, entries with comments and raw lines.
std::string largeFile() {
    std::string text;
    text.reserve(10'500'000);
    for (int section = 0; text.size() < 10'000'000; ++section) {
        text += "\n[Section " + std::to_string(section) + "] # generated\n";
        for (int i = 0; i < 40; ++i)
            text += "key_" + std::to_string(i) + "                          = " +
                    std::to_string(section * 40 + i) + " # entry comment\n";
        text += "# a raw comment line between sections\n";
    }
    return text;
}

class ini_bench_files {
public:
    ini_bench_files() {
        typical_ = make("typical.cfg", typicalFile());
        large_ = make("large.cfg", largeFile());
    }

    const std::string& typical() const { return typical_; }
    const std::string& large() const { return large_; }
    std::string output(const char* name) const { return folder_ / name; }

private:
    std::string make(const char* name, const std::string& text) {
        std::string path = folder_ / name;
        zv::test::writeFile(path, text);
        return path;
    }

    zv::test::temp_dir folder_;
    std::string typical_, large_;
};

const ini_bench_files& files() {
    static ini_bench_files instance;
    return instance;
}

void read(benchmark::State& state, const std::string& path) {
    int64_t bytes = static_cast<int64_t>(std::filesystem::file_size(path));
    for (auto _ : state) {
        ini_node* document = iniReadFile(path.c_str());
        benchmark::DoNotOptimize(document);
        iniFree(document);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void write(benchmark::State& state, const std::string& path, const char* name) {
    std::string output = files().output(name);
    for (auto _ : state) {
        state.PauseTiming();
        ini_node* copy = iniReadFile(path.c_str()); // the writer takes the document
        // Other bytes at the output, so that each write replaces a file
        // rather than finding the bytes already there.
        zv::test::writeFile(output, "# old\n");
        state.ResumeTiming();
        if (iniWriteFile(copy, output.c_str(), 1) != 0) state.SkipWithError("write failed");
    }
    auto bytes = static_cast<int64_t>(std::filesystem::file_size(output));
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_ReadTypical(benchmark::State& state) {
    read(state, files().typical());
}
void BM_ReadLarge(benchmark::State& state) {
    read(state, files().large());
}
void BM_WriteTypical(benchmark::State& state) {
    write(state, files().typical(), "typical.out");
}
void BM_WriteLarge(benchmark::State& state) {
    write(state, files().large(), "large.out");
}

// What a save does: read the file, set the eleven settings, write it back.
void BM_SaveCycleTypical(benchmark::State& state) {
    std::string path = files().output("cycle.cfg");
    std::filesystem::copy_file(files().typical(), path,
                               std::filesystem::copy_options::overwrite_existing);
    int32_t value = 0;
    for (auto _ : state) {
        ini_node* document = iniReadFile(path.c_str());
        ++value;
        for (const char* key : settingKeys)
            iniValueIO(document, "save", "MPA Settings", key, "int", &value, nullptr);
        if (iniWriteFile(document, path.c_str(), 1) != 0) state.SkipWithError("write failed");
    }
}

// One save as the module makes it under the save lock: the eleven settings
// set to `value`.
bool saveSettings(const std::string& path, int32_t value) {
    ini_file_result result{INI_OK, 0};
    ini_save* save = iniSaveBegin(path.c_str(), &result);
    ini_node* document = iniSaveRead(save, &result);
    for (const char* key : settingKeys)
        iniValueIO(document, "save", "MPA Settings", key, "int", &value, nullptr);
    const bool saved = iniSaveWrite(save, document, 1, &result) == 0;
    iniSaveEnd(save);
    return saved;
}

// A save of values the file already holds, in the writer's layout (the first
// save, untimed, puts it there): the file is compared, not written.
void saveUnchanged(benchmark::State& state, const std::string& source, const char* name) {
    std::string path = files().output(name);
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
    if (!saveSettings(path, 1)) state.SkipWithError("save failed");
    for (auto _ : state)
        if (!saveSettings(path, 1)) state.SkipWithError("save failed");
}

void BM_SaveUnchangedTypical(benchmark::State& state) {
    saveUnchanged(state, files().typical(), "unchanged.cfg");
}
void BM_SaveUnchangedLarge(benchmark::State& state) {
    saveUnchanged(state, files().large(), "unchanged_large.cfg");
}

BENCHMARK(BM_ReadTypical);
BENCHMARK(BM_WriteTypical);
BENCHMARK(BM_SaveCycleTypical);
BENCHMARK(BM_ReadLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveUnchangedTypical);
BENCHMARK(BM_SaveUnchangedLarge)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

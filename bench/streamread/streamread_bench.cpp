// Google Benchmark of one import through the built zv_streamread framework
// (dlopen, init, get) on program and transport streams of 10 MB and 1 GB.
// The files repeat a shipped fixture up to 10 MB; the 1 GB ones continue
// with a sparse tail, which costs nothing to make and which the parser,
// reading only the start, must never touch: time and bytes read stay flat.
#include "contract/stream_info.h"
#include "streamread/stream_read.h"
#include "tests/support/stream_parser.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_file.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

const zv::test::parser_api& api() {
    static const zv::test::parser_api a = zv::test::openStreamParser(ZV_STREAMREAD_LIBRARY);
    return a;
}

// Files live in one temporary folder for the whole run.
struct bench_files {
    zv::test::temp_dir dir;
    fs::path make(const char* source, const char* name, uintmax_t size) {
        const fs::path path = dir.path() / name;
        if (fs::exists(path)) return path;
        const std::string one = zv::test::readFile(fs::path(ZV_SOURCE_DIR) / source);
        std::ofstream out(path, std::ios::binary);
        for (uintmax_t n = 0; n < 10'000'000 && !one.empty(); n += one.size())
            out.write(one.data(), static_cast<std::streamsize>(one.size()));
        out.close();
        fs::resize_file(path, std::max<uintmax_t>(size, fs::file_size(path)));
        return path;
    }
};

bench_files& files() {
    static bench_files f;
    return f;
}

void importBench(benchmark::State& state, const char* source, const char* name, uintmax_t size) {
    if (api().get == nullptr) {
        state.SkipWithError("framework not loaded");
        return;
    }
    const std::string path = files().make(source, name, size).string();
    auto info = std::make_unique<stream_info>();
    uint64_t bytes = 0;
    for (auto _ : state) {
        *info = stream_info{};
        api().init(info.get());
        info->path = path.c_str();
        if (api().get(info.get()) != 0) {
            state.SkipWithError("no report");
            return;
        }
        bytes = streamReadBytesRead(info.get());
    }
    state.counters["bytes_read"] = static_cast<double>(bytes);
    state.counters["file_size"] = static_cast<double>(size);
}

constexpr uintmax_t k10MB = 10'000'000;
constexpr uintmax_t k1GB = 1'000'000'000;

BENCHMARK_CAPTURE(importBench, ps_10MB, "samples/clip.mpg", "ps10.mpg", k10MB);
BENCHMARK_CAPTURE(importBench, ps_1GB, "samples/clip.mpg", "ps1g.mpg", k1GB);
BENCHMARK_CAPTURE(importBench, ts_10MB, "tests/fixtures/media/ts_l2_protect.ts", "ts10.ts", k10MB);
BENCHMARK_CAPTURE(importBench, ts_1GB, "tests/fixtures/media/ts_l2_protect.ts", "ts1g.ts", k1GB);
BENCHMARK_CAPTURE(importBench, mp2_10MB, "tests/fixtures/media/l2_48k_stereo.mp2", "es10.mp2",
                  k10MB);

} // namespace

BENCHMARK_MAIN();

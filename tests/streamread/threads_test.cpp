// Imports of different fixtures on eight threads at once give the same
// reports as one at a time: the parser shares nothing between threads (each
// keeps its own read buffer from one import to the next).
#include "tests/streamread/streamread_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

struct summary {
    int32_t rc, type, rate, layer, bitrate, mode, extension;
    bool operator==(const summary&) const = default;
};

summary summarize(const zv::test::import_result& r) {
    const stream_info& i = *r.info;
    return {r.rc,         i.audio_type,     i.audio_frequency, i.audio_layer, i.audio_bitrate,
            i.audio_mode, i.audio_extension};
}

TEST(Threads, EightThreadsImportDifferentFixtures) {
    const auto& table = zv::test::fixtureTable();
    std::vector<summary> alone;
    for (const auto& e : table)
        alone.push_back(summarize(zv::test::importFile(zv::test::fixturePath(e.file).string())));

    constexpr int kThreads = 8;
    constexpr int kRounds = 3;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                for (size_t k = 0; k < table.size(); ++k) {
                    const size_t i = (k + static_cast<size_t>(t) * 5) % table.size();
                    const auto r =
                        zv::test::importFile(zv::test::fixturePath(table[i].file).string());
                    if (!(summarize(r) == alone[i])) ++mismatches;
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace

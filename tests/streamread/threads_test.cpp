// Imports of different fixtures on eight threads at once give the same
// reports as one at a time: the parser's one piece of shared state, the
// companion library it opens on first use, is opened once and safely.
#include "tests/streamread/streamread_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

struct summary {
    int32_t rc, type, rate, layer, bitrate, mode, extension;
    bool operator==(const summary&) const = default;
};

summary summarize(const zv_test::import_result& r) {
    const stream_info& i = *r.info;
    return {r.rc,         i.audio_type,     i.audio_frequency, i.audio_layer, i.audio_bitrate,
            i.audio_mode, i.audio_extension};
}

// First in this file, so that when the whole program runs, the companion is
// still unopened: eight threads need it at the same moment.
TEST(Threads, EightThreadsOpenTheCompanionAtOnce) {
    ASSERT_NE(zv_test::parser().get, nullptr);
    const char* const files[] = {"mp4_l2.mp4", "mxf_l2.mxf"};
    constexpr int kThreads = 8;
    std::atomic<int> waiting{kThreads};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string path = zv_test::fixturePath(files[t % 2]).string();
            --waiting;
            while (waiting.load() > 0)
                std::this_thread::yield();
            if (zv_test::importFile(path).rc != 0) ++failures;
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(Threads, EightThreadsImportDifferentFixtures) {
    const auto& table = zv_test::fixtureTable();
    std::vector<summary> alone;
    for (const auto& e : table)
        alone.push_back(summarize(zv_test::importFile(zv_test::fixturePath(e.file).string())));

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
                        zv_test::importFile(zv_test::fixturePath(table[i].file).string());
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

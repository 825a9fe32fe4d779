// Eight threads at once on their own records and files: saves, loads and
// media imports through one loaded module must not meet, and each thread's
// status reports its own last outcome.
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "tests/support/module.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_file.h"

namespace {

using namespace zv::test;

constexpr int kThreads = 8;
constexpr int kRounds = 40;

// One thread's work: save its own values, load them into a second record,
// import its own media file, and fail an import of a file that is not there.
void work(const loaded_module& module, const fs::path& folder, int id, int* failures) {
    std::string config = (folder / ("thread" + std::to_string(id) + ".cfg")).string();
    std::string media = (folder / ("clip" + std::to_string(id) + ".mpg")).string();
    std::string missing = (folder / ("none" + std::to_string(id) + ".ts")).string();
    writeFile(media, "audio_frequency=" + std::to_string(8000 + id) + "\n");
    for (int round = 0; round < kRounds; ++round) {
        mpa_settings out = filledSettings(static_cast<unsigned char>(id));
        out.audio_bitrate = id * 1000 + round;
        out.original = -id;
        mpa_settings in = filledSettings(0xFF);
        if (module.save(&out, config.c_str()) != 0) ++*failures;
        if (module.load(&in, config.c_str()) != 0) ++*failures;
        if (in.audio_bitrate != out.audio_bitrate || in.original != -id) ++*failures;
        if (module.load(&in, media.c_str()) != 0 || in.audio_frequency != 8000 + id) ++*failures;
        if (module.lastStatus().first != MPA_CONFIG_STATUS_OK) ++*failures;
        mpa_settings untouched = in;
        if (module.load(&in, missing.c_str()) != 1 || !sameBytes(in, untouched)) ++*failures;
        // The test parser leaves no reason: a failure it reports is "no audio".
        if (module.lastStatus().first != MPA_CONFIG_STATUS_NO_AUDIO) ++*failures;
    }
}

TEST(Threads, EightThreadsOnDifferentFiles) {
    temp_dir dir;
    // A copy of the framework with the test parser in its private Frameworks.
    fs::path library = copyFramework(dir.path() / "Frameworks");
    placeFramework(testPlugin("complete", "zv_streamread"), library.parent_path() / "Frameworks");
    loaded_module module(library);
    ASSERT_TRUE(module.ok()) << loaded_module::error();
    std::vector<std::thread> threads;
    int failures[kThreads] = {};
    for (int id = 0; id < kThreads; ++id)
        threads.emplace_back(work, std::cref(module), dir.path(), id, &failures[id]);
    for (std::thread& t : threads)
        t.join();
    for (int id = 0; id < kThreads; ++id)
        EXPECT_EQ(failures[id], 0) << "thread " << id;
}

// While other threads fail and succeed, each thread sees only its own outcome,
// and a thread that has not loaded or saved yet sees that.
TEST(Threads, StatusBelongsToTheCallingThread) {
    loaded_module module;
    ASSERT_TRUE(module.ok()) << loaded_module::error();
    temp_dir dir;
    std::string good = dir / "good.cfg";
    writeFile(good, "# job\n[MPA Settings]\naudio_layer = 2\n");
    std::string one_line = dir / "one.cfg";
    writeFile(one_line, "[MPA Settings]\n");
    int failures[2] = {};
    auto loop = [&](const std::string& path, int32_t expected, int* count) {
        for (int round = 0; round < kRounds * 10; ++round) {
            mpa_settings settings = filledSettings(0);
            (void)module.load(&settings, path.c_str());
            if (module.lastStatus().first != expected) ++*count;
        }
    };
    std::thread succeeding(loop, good, MPA_CONFIG_STATUS_OK, &failures[0]);
    std::thread failing(loop, one_line, MPA_CONFIG_STATUS_NO_SETTINGS, &failures[1]);
    std::pair<int32_t, std::string> fresh;
    std::thread([&] { fresh = module.lastStatus(); }).join();
    succeeding.join();
    failing.join();
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
    EXPECT_EQ(fresh, std::make_pair(MPA_CONFIG_STATUS_OK,
                                    std::string("no load or save has run on this thread yet")));
}

} // namespace

// Eight threads at once on their own records and files: saves, loads and
// media imports through one loaded module must not meet.
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "tests/api/module_support.h"

namespace {

using namespace zvtest;

constexpr int kThreads = 8;
constexpr int kRounds = 40;

// One thread's work: save its own values, load them into a second record,
// import its own media file, and fail an import of a file that is not there.
void work(const Module& module, const fs::path& folder, int id, int* failures) {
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
        mpa_settings untouched = in;
        if (module.load(&in, missing.c_str()) != 1 || !sameBytes(in, untouched)) ++*failures;
    }
}

TEST(Threads, EightThreadsOnDifferentFiles) {
    TempDir dir;
    // A copy of the framework with the test parser in its private Frameworks.
    fs::path library = copyFramework(dir.path() / "Frameworks");
    placeFramework(testPlugin("complete", "zv_streamread"), library.parent_path() / "Frameworks");
    Module module(library);
    ASSERT_TRUE(module.ok()) << Module::error();
    std::vector<std::thread> threads;
    int failures[kThreads] = {};
    for (int id = 0; id < kThreads; ++id)
        threads.emplace_back(work, std::cref(module), dir.path(), id, &failures[id]);
    for (std::thread& t : threads)
        t.join();
    for (int id = 0; id < kThreads; ++id)
        EXPECT_EQ(failures[id], 0) << "thread " << id;
}

} // namespace

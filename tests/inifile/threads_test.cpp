// Many threads reading, changing and writing their own documents and files
// at once: the library keeps no state between calls, so they must not meet.
#include "inifile/ini.h"
#include "tests/support/document.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zv::test;

namespace {

TEST(Threads, SeparateDocumentsAndFilesDoNotMeet) {
    temp_dir dir(temp_dir::kInMemory);
    constexpr int threads = 8;
    constexpr int rounds = 40;
    std::atomic<int> failures{0};
    auto work = [&](int id) {
        std::string path = dir / "t" + std::to_string(id) + ".cfg";
        writeFile(path, "[MPA Settings]\nnames={a" + std::to_string(id) + ",b}\n");
        for (int round = 0; round < rounds; ++round) {
            ini_node* document = iniReadFile(path.c_str());
            char* texts[255] = {};
            int32_t count = 0;
            iniValueIO(document, "load", "MPA Settings", "names", "str", texts, &count);
            if (count != 2 || std::string(texts[0]) != "a" + std::to_string(id)) ++failures;
            int32_t value = id * 1000 + round;
            iniValueIO(document, "save", "MPA Settings", "audio_bitrate", "int", &value, nullptr);
            if (iniWriteFile(document, path.c_str(), round % 2) != 0) ++failures;
            ini_document back(iniReadFile(path.c_str()));
            if (iniGetInt32(back.get(), "MPA Settings", "audio_bitrate") != value) ++failures;
        }
    };
    std::vector<std::thread> pool;
    for (int id = 0; id < threads; ++id)
        pool.emplace_back(work, id);
    for (std::thread& thread : pool)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

// Several threads replacing the same file: each write is whole, so every
// read sees one complete version, never a mix or a cut file.
TEST(Threads, ConcurrentWritersOfOneFileLeaveAWholeFile) {
    temp_dir dir(temp_dir::kInMemory);
    std::string path = dir / "shared.cfg";
    std::atomic<int> failures{0};
    auto writer = [&](int id) {
        for (int round = 0; round < 30; ++round) {
            ini_node* document = iniNewRaw("# config file");
            for (int i = 0; i < 50; ++i)
                iniPutInt(document, "S", ("k" + std::to_string(i)).c_str(), id);
            if (iniWriteFile(document, path.c_str(), 1) != 0) ++failures;
            ini_document back(iniReadFile(path.c_str()));
            int32_t first = iniGetInt32(back.get(), "S", "k0");
            if (iniGetInt32(back.get(), "S", "k49") != first) ++failures;
        }
    };
    std::vector<std::thread> pool;
    for (int id = 0; id < 6; ++id)
        pool.emplace_back(writer, id);
    for (std::thread& thread : pool)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace

// Where the installed module takes its stream parser from, as the host that
// suffers a wrong choice sees it: each case runs in a child process that
// loads a copy of the built framework with dlopen, so that its current
// folder, its environment and the images it maps are its own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/plugins/test_plugin.h"
#include "tests/support/module.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_file.h"

namespace {

using namespace zv::test;

// What a child reports through its exit code.
enum child_result { IMPORTED = 0, NOT_LOADED = 10, IMPORT_FAILED, WRONG_PARSER, WRONG_REASON };

// Imports `media` through `module` and checks which parser reported it.
int importThrough(const loaded_module& module, const std::string& media, int32_t parser_id) {
    if (!module.ok()) return NOT_LOADED;
    mpa_settings settings = filledSettings(0);
    if (module.load(&settings, media.c_str()) != 0) return IMPORT_FAILED;
    return settings.audio_bitrate == parser_id ? IMPORTED : WRONG_PARSER;
}

struct SearchTest : ::testing::Test {
    temp_dir dir;
    std::string media = dir / "clip.mpg";
    void SetUp() override { writeFile(media, "audio_bitrate=id\n"); }
};

// A host that opens the module by a relative path and then changes folder:
// the module still searches around where it was loaded from, not around
// whatever the relative path names in the new folder (here a copy of the
// module's framework with a planted parser beside it).
TEST_F(SearchTest, ARelativelyLoadedModuleSearchesWhereItIsAfterAChdir) {
    copyFramework(dir.path() / "app/Frameworks");
    placeFramework(testPlugin("complete", "zv_streamread"), dir.path() / "app/Frameworks");
    copyFramework(dir.path() / "trap/Frameworks");
    placeFramework(testPlugin("complete-multi", "zv_multiread"), dir.path() / "trap/Frameworks");
    pid_t child = startChild([&]() -> int {
        if (chdir((dir.path() / "app").c_str()) != 0) return NOT_LOADED;
        loaded_module module("Frameworks/zv_config_mpa.framework/zv_config_mpa");
        if (chdir((dir.path() / "trap").c_str()) != 0) return NOT_LOADED;
        return importThrough(module, media, ZV_PLUGIN_ID_STREAMREAD);
    });
    EXPECT_EQ(waitForChild(child, 30), IMPORTED);
}

// An empty zv_multiread.framework in the user's Frameworks folder, ahead of
// every zv_streamread in the search, holds no parser and must not disable
// media imports.
TEST_F(SearchTest, AnEmptyMultiParserFolderDoesNotDisableImports) {
    fs::path library = copyFramework(dir.path() / "Frameworks");
    placeFramework(testPlugin("complete", "zv_streamread"), dir.path() / "Frameworks");
    fs::create_directories(dir.path() / "home/Library/Frameworks/zv_multiread.framework");
    pid_t child = startChild([&]() -> int {
        setenv("HOME", (dir.path() / "home").c_str(), 1);
        loaded_module module(library);
        return importThrough(module, media, ZV_PLUGIN_ID_STREAMREAD);
    });
    EXPECT_EQ(waitForChild(child, 30), IMPORTED);
}

// A parser in a folder that every user can write to is passed over, and the
// status operation says why the import then failed.
TEST_F(SearchTest, AParserInAWorldWritableFolderIsPassedOverWithTheReason) {
    fs::path library = copyFramework(dir.path() / "Frameworks");
    fs::path open_folder = dir.path() / "home/Library/Frameworks";
    placeFramework(testPlugin("complete", "zv_streamread"), open_folder);
    ASSERT_EQ(chmod(open_folder.c_str(), 0777), 0);
    pid_t child = startChild([&]() -> int {
        setenv("HOME", (dir.path() / "home").c_str(), 1);
        loaded_module module(library);
        int result = importThrough(module, media, ZV_PLUGIN_ID_STREAMREAD);
        if (result != IMPORT_FAILED) return result == IMPORTED ? WRONG_PARSER : result;
        auto [code, reason] = module.lastStatus();
        bool said = code == MPA_CONFIG_STATUS_NO_PARSER &&
                    reason == "no stream parser found; one was passed over because users other "
                              "than its owner and root can change it or a folder on its path";
        return said ? IMPORT_FAILED : WRONG_REASON;
    });
    EXPECT_EQ(waitForChild(child, 30), IMPORT_FAILED);
}

} // namespace

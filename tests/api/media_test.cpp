// The media branch of load through the installed module: a copy of the
// framework with test stream-parser plugins placed where the module looks,
// all eleven fields from a report, and failures that leave the record alone.
#include <gtest/gtest.h>

#include "tests/plugins/test_plugin.h"
#include "tests/support/module.h"
#include "tests/support/parser_failures.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_file.h"

namespace {

using namespace zv::test;

// A copy of the installed framework in <temp>/Frameworks, and the places
// around it where a parser is looked for.
class MediaTest : public ::testing::Test {
protected:
    fs::path frameworks() const { return dir.path() / "Frameworks"; }
    fs::path privateFrameworks() const {
        return frameworks() / "zv_config_mpa.framework/Frameworks";
    }

    temp_dir dir;
    fs::path library = copyFramework(frameworks());
};

mpa_settings reported(unsigned char fill) {
    mpa_settings s = filledSettings(fill);
    s.audio_type = 2;
    s.audio_frequency = 22050;
    s.audio_mode = 3;
    s.audio_layer = 1;
    s.psych_model = 2;
    s.audio_bitrate = 999;
    s.emphasis = 1;
    s.extension = 3;
    s.error_protection = 1;
    s.copyright = 1;
    s.original = -7;
    return s;
}

TEST_F(MediaTest, ElevenFieldsFromAParserInEitherPlace) {
    struct placement {
        const char* name;
        bool in_private;
    };
    for (placement p :
         {placement{"private Frameworks", true}, placement{"beside the module", false}}) {
        SCOPED_TRACE(p.name);
        temp_dir again;
        fs::path copy = copyFramework(again.path() / "Frameworks");
        placeFramework(testPlugin("complete", "zv_streamread"),
                       p.in_private ? copy.parent_path() / "Frameworks"
                                    : again.path() / "Frameworks");
        loaded_module module(copy);
        ASSERT_TRUE(module.ok()) << loaded_module::error();
        std::string media = again / "clip.MPG";
        writeFile(media, kFullReport);
        mpa_settings settings = filledSettings(0x99);
        ASSERT_EQ(module.load(&settings, media.c_str()), 0);
        EXPECT_TRUE(sameBytes(settings, reported(0x99)));
    }
}

// Exactly the twelve media extensions reach the parser, in any case; a
// format the parser reads but the module does not take (a VOB) and names
// near the media extensions stay with load's refusal.
TEST_F(MediaTest, TheTwelveMediaExtensionsReachTheParser) {
    placeFramework(testPlugin("complete", "zv_streamread"), privateFrameworks());
    loaded_module module(library);
    ASSERT_TRUE(module.ok()) << loaded_module::error();
    const struct {
        const char* name;
        int32_t result;
    } cases[] = {
        {"a.m2p", 0},  {"a.m2t", 0},  {"a.m4p", 0}, {"a.mp2", 0}, {"a.mp4", 0},     {"a.mpa", 0},
        {"a.mpeg", 0}, {"a.mpg", 0},  {"a.mxf", 0}, {"a.trp", 0}, {"a.ts", 0},      {"a.ifo", 0},
        {"A.MPEG", 0}, {"a.Ts", 0},   {"a.IFO", 0}, {"a.vob", 1}, {"a.VOB", 1},     {"a.mp3", 1},
        {"a.m2v", 1},  {"a.mpg2", 1}, {"a.tsx", 1}, {"a.mts", 1}, {"a.mp2.txt", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string media = dir / c.name;
        writeFile(media, kFullReport);
        mpa_settings settings = filledSettings(0x31);
        EXPECT_EQ(module.load(&settings, media.c_str()), c.result);
        EXPECT_TRUE(sameBytes(settings, c.result == 0 ? reported(0x31) : filledSettings(0x31)));
    }
}

TEST_F(MediaTest, ProtectionBitIsInvertedAndValuesPassUnchanged) {
    placeFramework(testPlugin("complete", "zv_streamread"), privateFrameworks());
    loaded_module module(library);
    ASSERT_TRUE(module.ok()) << loaded_module::error();
    struct protection_case {
        const char* report;
        int32_t error_protection;
        int32_t audio_bitrate;
    };
    for (protection_case c : {protection_case{"audio_protection=0\n", 1, ZV_PLUGIN_DEFAULT_BITRATE},
                              protection_case{"audio_protection=1\n", 0, ZV_PLUGIN_DEFAULT_BITRATE},
                              protection_case{"audio_protection=5\n", 0, ZV_PLUGIN_DEFAULT_BITRATE},
                              protection_case{"audio_protection=-1\naudio_bitrate=-3\n", 0, -3}}) {
        SCOPED_TRACE(c.report);
        std::string media = dir / "clip.ts";
        writeFile(media, c.report);
        mpa_settings settings = filledSettings(0);
        ASSERT_EQ(module.load(&settings, media.c_str()), 0);
        EXPECT_EQ(settings.error_protection, c.error_protection);
        EXPECT_EQ(settings.audio_bitrate, c.audio_bitrate);
        EXPECT_EQ(settings.psych_model, 2);
    }
}

TEST_F(MediaTest, ParserSeesAZeroRecordThenThePath) {
    placeFramework(testPlugin("checker", "zv_streamread"), privateFrameworks());
    loaded_module module(library);
    ASSERT_TRUE(module.ok()) << loaded_module::error();
    std::string media = dir / "clip.mxf";
    writeFile(media, "audio_layer=2\n");
    mpa_settings settings = filledSettings(0);
    ASSERT_EQ(module.load(&settings, media.c_str()), 0);
    EXPECT_EQ(settings.audio_bitrate, ZV_CHECKER_PASSED);
    EXPECT_EQ(ZV_CHECKER_PATH_ADDRESS(settings.copyright, settings.original),
              reinterpret_cast<uintptr_t>(media.c_str()))
        << "the host's path text itself, not a copy";
}

TEST_F(MediaTest, MultireadAnywhereWinsOverStreamread) {
    placeFramework(testPlugin("complete", "zv_streamread"), privateFrameworks());
    placeFramework(testPlugin("complete-multi", "zv_multiread"), frameworks());
    loaded_module module(library);
    ASSERT_TRUE(module.ok()) << loaded_module::error();
    std::string media = dir / "clip.mp2";
    writeFile(media, "audio_bitrate=id\n");
    mpa_settings settings = filledSettings(0);
    ASSERT_EQ(module.load(&settings, media.c_str()), 0);
    EXPECT_EQ(settings.audio_bitrate, ZV_PLUGIN_ID_MULTIREAD);
}

// Every import searches again: a parser placed, replaced by one that comes
// first in the order, or taken away while the module stays loaded is seen
// by the next import.
TEST_F(MediaTest, EachImportSearchesAfresh) {
    loaded_module module(library);
    ASSERT_TRUE(module.ok()) << loaded_module::error();
    std::string media = dir / "clip.mp2";
    writeFile(media, "audio_bitrate=id\n");
    mpa_settings settings = filledSettings(0);
    EXPECT_EQ(module.load(&settings, media.c_str()), 1) << "no parser yet";

    placeFramework(testPlugin("complete", "zv_streamread"), frameworks());
    ASSERT_EQ(module.load(&settings, media.c_str()), 0);
    EXPECT_EQ(settings.audio_bitrate, ZV_PLUGIN_ID_STREAMREAD);

    placeFramework(testPlugin("complete-multi", "zv_multiread"), privateFrameworks());
    ASSERT_EQ(module.load(&settings, media.c_str()), 0);
    EXPECT_EQ(settings.audio_bitrate, ZV_PLUGIN_ID_MULTIREAD);

    fs::remove_all(privateFrameworks() / "zv_multiread.framework");
    ASSERT_EQ(module.load(&settings, media.c_str()), 0);
    EXPECT_EQ(settings.audio_bitrate, ZV_PLUGIN_ID_STREAMREAD);

    fs::remove_all(frameworks() / "zv_streamread.framework");
    EXPECT_EQ(module.load(&settings, media.c_str()), 1);
}

// Two copies of the module in one process: each searches around its own
// framework, not around whichever copy was loaded first.
TEST_F(MediaTest, EachLoadedCopySearchesAroundItself) {
    loaded_module staged; // the installed copy, the real parser beside it
    ASSERT_TRUE(staged.ok()) << loaded_module::error();
    placeFramework(testPlugin("complete", "zv_streamread"), privateFrameworks());
    loaded_module module(library);
    ASSERT_TRUE(module.ok()) << loaded_module::error();
    std::string media = dir / "clip.mpg";
    writeFile(media, kFullReport);
    mpa_settings settings = filledSettings(0x42);
    ASSERT_EQ(module.load(&settings, media.c_str()), 0);
    EXPECT_TRUE(sameBytes(settings, reported(0x42)));
}

// Every way the media import fails (the table in tests/support), through
// the installed module: 1, the
// record as it was, and the status saying why.
TEST_F(MediaTest, FailuresLeaveTheRecordAsItWasAndSayWhy) {
    for (const parser_failure& c : kParserFailures) {
        SCOPED_TRACE(describe(c));
        temp_dir again;
        fs::path copy = copyFramework(again.path() / "Frameworks");
        if (c.variant)
            placeFramework(testPlugin(c.variant, "zv_streamread"),
                           copy.parent_path() / "Frameworks");
        loaded_module module(copy);
        ASSERT_TRUE(module.ok()) << loaded_module::error();
        std::string media = again / "clip.mpeg";
        if (c.report) writeFile(media, c.report);
        mpa_settings settings = filledSettings(0x6D);
        EXPECT_EQ(module.load(&settings, media.c_str()), 1);
        EXPECT_TRUE(sameBytes(settings, filledSettings(0x6D)));
        EXPECT_EQ(module.lastStatus(), std::make_pair(c.code, std::string(c.reason)));
    }
}

} // namespace

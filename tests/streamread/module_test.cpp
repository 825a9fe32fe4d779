// Every fixture through the installed configuration module: the module in
// <stage>/<libdir>/Frameworks finds zv_streamread.framework beside it and fills the
// host's settings from what the parser reports, also from files over 4 GiB.
// Needs the `stage` fixture.
#include "api/mpa_config.h"
#include "tests/streamread/streamread_support.h"
#include "tests/support/module.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unistd.h>

namespace {

// The installed module, loaded once and kept for the process.
const zv::test::loaded_module& staged() {
    static const zv::test::loaded_module module;
    return module;
}

// The eleven fields as a load must fill them from the fixture's audio: the
// ten values (error_protection says the opposite of the header's bit) and
// the psychoacoustic model 2.
void expectReported(const mpa_settings& settings, const zv::test::expected_audio& e) {
    const zv::test::audio_values loaded = {settings.audio_type,
                                           settings.audio_frequency,
                                           settings.audio_layer,
                                           settings.audio_bitrate,
                                           settings.audio_mode,
                                           settings.extension,
                                           settings.error_protection == 0 ? 1 : 0,
                                           settings.copyright,
                                           settings.original,
                                           settings.emphasis};
    EXPECT_EQ(loaded, zv::test::valuesOf(e));
    EXPECT_TRUE(settings.error_protection == 0 || settings.error_protection == 1)
        << settings.error_protection;
    EXPECT_EQ(settings.psych_model, 2);
}

class InstalledModule : public testing::TestWithParam<zv::test::expected_audio> {};

TEST_P(InstalledModule, LoadsTheSettingsOfTheFixture) {
    const zv::test::expected_audio& e = GetParam();
    ASSERT_TRUE(staged().ok()) << "installed module not found under " << zv::test::stageDir();
    const std::string path = zv::test::fixturePath(e.file).string();

    auto settings = std::make_unique<mpa_settings>();
    std::memset(settings.get(), 0x5A, sizeof *settings);
    const auto before = *settings;
    const int32_t rc = staged().load(settings.get(), path.c_str());
    if (!e.reported) {
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(std::memcmp(&before, settings.get(), sizeof before), 0) << "settings touched";
        return;
    }
    ASSERT_EQ(rc, 0);
    expectReported(*settings, e);
    EXPECT_EQ(std::memcmp(before.host_data, settings->host_data, sizeof before.host_data), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Media, InstalledModule, testing::ValuesIn(zv::test::fixtureTable()),
    zv::test::fixtureTestName<testing::TestParamInfo<zv::test::expected_audio>>);

// Files past 4 GiB, as broadcast captures often are: a fixture's real audio
// at the start, then a hole up to 4 GiB + 1 MiB (sparse, so nothing is
// written). A 32-bit build without 64-bit file offsets cannot even open them.
// The elementary stream and the transport stream go through the parser's
// reads at 64-bit offsets; the host program opens the file too.
TEST(LargeFiles, OverFourGiBLoadThroughTheModuleAndShowInTheHost) {
    ASSERT_TRUE(staged().ok()) << "installed module not found under " << zv::test::stageDir();
    constexpr off_t kLarge = (off_t{4} << 30) + (off_t{1} << 20);
    const zv::test::temp_dir dir;
    for (const zv::test::expected_audio& e :
         {zv::test::expected_audio{"l2_48k_stereo.mp2", ZV_L2_48K_STEREO},
          zv::test::expected_audio{"ts_l2_protect.ts", ZV_L2_PROTECT}}) {
        SCOPED_TRACE(e.file);
        const std::string path = (dir.path() / (std::string("large_") + e.file)).string();
        zv::test::writeBytes(path, zv::test::readBytes(zv::test::fixturePath(e.file)));
        ASSERT_EQ(truncate(path.c_str(), kLarge), 0) << std::strerror(errno);

        auto settings = std::make_unique<mpa_settings>();
        std::memset(settings.get(), 0x5A, sizeof *settings);
        ASSERT_EQ(staged().load(settings.get(), path.c_str()), 0);
        expectReported(*settings, e);

        const std::string command = (zv::test::stageDir() / "bin/mpa-config").string() + " show '" +
                                    path + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
}

// The installed host program shows the shipped sample's settings.
TEST(InstalledHost, ShowsTheSampleAsJson) {
    const auto host = zv::test::stageDir() / "bin/mpa-config";
    ASSERT_TRUE(std::filesystem::exists(host));
    const std::string command = host.string() + " show '" +
                                zv::test::fixturePath("../../../samples/clip.mpg").string() +
                                "' --json";
    int status = -1;
    const std::string out = zv::test::programOutput(command, &status);
    EXPECT_EQ(status, 0) << out;
    for (const char* want : {"\"audio_layer\": 2", "\"audio_frequency\": 48000",
                             "\"audio_bitrate\": 192", "\"audio_mode\": 1"})
        EXPECT_NE(out.find(want), std::string::npos) << want << " in\n" << out;
}

} // namespace

// Every fixture through the installed configuration module: the module in
// <stage>/Frameworks finds zv_streamread.framework beside it and fills the
// host's settings from what the parser reports, also from files over 4 GiB.
// Needs the `stage` fixture.
#include "api/mpa_config.h"
#include "tests/streamread/streamread_support.h"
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

const std::filesystem::path kStage = ZV_STAGE_DIR;

// The load and status operations of the module in `frameworks`; the module
// stays loaded.
struct module_operations {
    mpa_config_load_fn load = nullptr;
    mpa_config_status_fn status = nullptr;
};

module_operations moduleOperations(const std::filesystem::path& frameworks) {
    const auto module = frameworks / "zv_config_mpa.framework/zv_config_mpa";
    void* lib = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return {};
    auto get_api = reinterpret_cast<mpa_config_get_api_fn>(dlsym(lib, "MPAConfigGetAPIExt"));
    if (get_api == nullptr) return {};
    return {reinterpret_cast<mpa_config_load_fn>(get_api(MPA_CONFIG_LOAD)),
            reinterpret_cast<mpa_config_status_fn>(get_api(MPA_CONFIG_GET_STATUS))};
}

mpa_config_load_fn stagedLoad() {
    static const mpa_config_load_fn load = moduleOperations(kStage / "Frameworks").load;
    return load;
}

// The eleven fields as a load must fill them from the fixture's audio.
void expectReported(const mpa_settings& settings, const zv_test::expected_audio& e) {
    EXPECT_EQ(settings.audio_type, e.type);
    EXPECT_EQ(settings.audio_frequency, e.rate);
    EXPECT_EQ(settings.audio_layer, e.layer);
    EXPECT_EQ(settings.audio_bitrate, e.bitrate);
    EXPECT_EQ(settings.audio_mode, e.mode);
    EXPECT_EQ(settings.extension, e.extension);
    EXPECT_EQ(settings.error_protection, e.protection == 0 ? 1 : 0);
    EXPECT_EQ(settings.copyright, e.copyright);
    EXPECT_EQ(settings.original, e.original);
    EXPECT_EQ(settings.emphasis, e.emphasis);
    EXPECT_EQ(settings.psych_model, 2);
}

class InstalledModule : public testing::TestWithParam<zv_test::expected_audio> {};

TEST_P(InstalledModule, LoadsTheSettingsOfTheFixture) {
    const zv_test::expected_audio& e = GetParam();
    ASSERT_NE(stagedLoad(), nullptr) << "installed module not found under " << kStage;
    const std::string path = zv_test::fixturePath(e.file).string();

    auto settings = std::make_unique<mpa_settings>();
    std::memset(settings.get(), 0x5A, sizeof *settings);
    const auto before = *settings;
    const int32_t rc = stagedLoad()(settings.get(), path.c_str());
    if (!e.reported) {
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(std::memcmp(&before, settings.get(), sizeof before), 0) << "settings touched";
        return;
    }
    ASSERT_EQ(rc, 0);
    expectReported(*settings, e);
    EXPECT_EQ(std::memcmp(before.host_data, settings->host_data, sizeof before.host_data), 0);
}

INSTANTIATE_TEST_SUITE_P(Media, InstalledModule, testing::ValuesIn(zv_test::fixtureTable()),
                         zv_test::fixtureTestName<testing::TestParamInfo<zv_test::expected_audio>>);

// Files past 4 GiB, as broadcast captures often are: a fixture's real audio
// at the start, then a hole up to 4 GiB + 1 MiB (sparse, so nothing is
// written). A 32-bit build without 64-bit file offsets cannot even open them.
// The elementary stream and the transport stream go through the parser's
// reads at 64-bit offsets; the host program opens the file too.
TEST(LargeFiles, OverFourGiBLoadThroughTheModuleAndShowInTheHost) {
    ASSERT_NE(stagedLoad(), nullptr) << "installed module not found under " << kStage;
    constexpr off_t kLarge = (off_t{4} << 30) + (off_t{1} << 20);
    const zv::test::TempDir dir;
    for (const zv_test::expected_audio& e :
         {zv_test::expected_audio{"l2_48k_stereo.mp2", ZV_L2_48K_STEREO},
          zv_test::expected_audio{"ts_l2_protect.ts", ZV_L2_PROTECT}}) {
        SCOPED_TRACE(e.file);
        const std::string path = (dir.path() / (std::string("large_") + e.file)).string();
        zv::test::writeBytes(path, zv::test::readBytes(zv_test::fixturePath(e.file)));
        ASSERT_EQ(truncate(path.c_str(), kLarge), 0) << std::strerror(errno);

        auto settings = std::make_unique<mpa_settings>();
        std::memset(settings.get(), 0x5A, sizeof *settings);
        ASSERT_EQ(stagedLoad()(settings.get(), path.c_str()), 0);
        expectReported(*settings, e);

        const std::string command =
            (kStage / "bin/mpa-config").string() + " show '" + path + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
}

// A compressed movie box is the one thing of an MP4 that no reader takes:
// the load fails, and the status says the parser cannot read the format.
TEST(InstalledModule, ACompressedMovieBoxIsAFormatNotSupported) {
    const module_operations module = moduleOperations(kStage / "Frameworks");
    ASSERT_NE(module.load, nullptr);
    ASSERT_NE(module.status, nullptr);
    // ftyp, then moov holding cmov (dcom "zlib", cmvd with a few bytes).
    const std::vector<uint8_t> mp4 = {
        0,   0,   0,  16,  'f', 't', 'y', 'p', 'q', 't', ' ', ' ',  0,    0,    0,
        0,   0,   0,  0,   44,  'm', 'o', 'o', 'v', 0,   0,   0,    36,   'c',  'm',
        'o', 'v', 0,  0,   0,   12,  'd', 'c', 'o', 'm', 'z', 'l',  'i',  'b',  0,
        0,   0,   16, 'c', 'm', 'v', 'd', 0,   0,   1,   0,   0x78, 0x9C, 0x03, 0x00};
    const zv::test::TempDir dir;
    const std::string path = (dir.path() / "compressed.mp4").string();
    zv::test::writeBytes(path, mp4);
    auto settings = std::make_unique<mpa_settings>();
    EXPECT_EQ(module.load(settings.get(), path.c_str()), 1);
    EXPECT_EQ(module.status(nullptr, 0), MPA_CONFIG_STATUS_FORMAT_UNSUPPORTED);
}

// The installed host program shows the shipped sample's settings.
TEST(InstalledHost, ShowsTheSampleAsJson) {
    const auto host = kStage / "bin/mpa-config";
    ASSERT_TRUE(std::filesystem::exists(host));
    const std::string command = host.string() + " show '" +
                                zv_test::fixturePath("../../../samples/clip.mpg").string() +
                                "' --json";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr)
        out += buf;
    EXPECT_EQ(pclose(pipe), 0) << out;
    for (const char* want : {"\"audio_layer\": 2", "\"audio_frequency\": 48000",
                             "\"audio_bitrate\": 192", "\"audio_mode\": 1"})
        EXPECT_NE(out.find(want), std::string::npos) << want << " in\n" << out;
}

} // namespace

// Every fixture through the installed configuration module: the module in
// <stage>/Frameworks finds zv_streamread.framework beside it and fills the
// host's settings from what the parser reports, also from files over 4 GiB;
// and an install whose parser lacks its libav companion, or has one that does
// not load. Needs the `stage` fixture.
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
// The elementary stream goes through the parser's own reads, the transport
// stream through libavformat on the parser's I/O callbacks; the host program
// opens the file too.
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

// The staged Frameworks folder copied (links kept) into `dir`, with the
// parser's companion changed by `breakIt`; the copies load as new images.
struct install_copy {
    zv::test::TempDir dir;
    std::filesystem::path frameworks = dir.path() / "Frameworks";
    std::filesystem::path companion =
        frameworks / "zv_streamread.framework/Versions/1.0/zv_streamread_av.so";
    install_copy() {
        std::filesystem::copy(kStage / "Frameworks", frameworks,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::copy_symlinks);
    }
};

struct companion_breakage {
    const char* what;
    void (*apply)(const install_copy&);
};

void PrintTo(const companion_breakage& b, std::ostream* os) {
    *os << b.what;
}

const companion_breakage kBreakages[] = {
    {"removed", [](const install_copy& c) { std::filesystem::remove(c.companion); }},
    {"not a library",
     [](const install_copy& c) {
         zv::test::writeBytes(c.companion, {'n', 'o', 't', '\n'});
     }},
    {"without its entry point",
     [](const install_copy& c) {
         std::filesystem::copy_file(c.frameworks / "zv_streamread.framework/zv_streamread",
                                    c.companion, std::filesystem::copy_options::overwrite_existing);
     }},
};

// The fixtures whose format goes through libav; every other one (elementary,
// program and transport streams, DVD title sets) is read without the
// companion.
bool needsLibav(const char* file) {
    static const std::set<std::string> kThroughLibav = {".mp4", ".m4p", ".mxf"};
    return kThroughLibav.contains(std::filesystem::path(file).extension().string());
}

class WithoutCompanion : public testing::TestWithParam<companion_breakage> {};

TEST_P(WithoutCompanion, OnlyTheFormatsThatNeedLibavFail) {
    install_copy copy;
    GetParam().apply(copy);
    const module_operations module = moduleOperations(copy.frameworks);
    ASSERT_NE(module.load, nullptr);
    ASSERT_NE(module.status, nullptr);
    int through_libav = 0;
    for (const zv_test::expected_audio& e : zv_test::fixtureTable()) {
        SCOPED_TRACE(e.file);
        const std::string path = zv_test::fixturePath(e.file).string();
        auto settings = std::make_unique<mpa_settings>();
        std::memset(settings.get(), 0x5A, sizeof *settings);
        const int32_t rc = module.load(settings.get(), path.c_str());
        if (needsLibav(e.file)) {
            ++through_libav;
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(module.status(nullptr, 0), MPA_CONFIG_STATUS_FORMAT_UNSUPPORTED);
            EXPECT_EQ(settings->audio_bitrate, 0x5A5A5A5A) << "settings touched";
        } else if (!e.reported) {
            EXPECT_EQ(rc, 1);
        } else {
            EXPECT_EQ(rc, 0);
            expectReported(*settings, e);
        }
    }
    EXPECT_EQ(through_libav, 3) << "mp4_l2.mp4, mp4_l3.m4p and mxf_l2.mxf";
}

INSTANTIATE_TEST_SUITE_P(Install, WithoutCompanion, testing::ValuesIn(kBreakages),
                         [](const testing::TestParamInfo<companion_breakage>& param) {
                             std::string name = param.param.what;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

// A failed open is not remembered: a companion put back while the host runs
// serves the next MP4 import.
TEST(WithoutCompanion, ACompanionInstalledLaterIsFound) {
    install_copy copy;
    const auto saved = copy.dir.path() / "saved.so";
    std::filesystem::rename(copy.companion, saved);
    const mpa_config_load_fn load = moduleOperations(copy.frameworks).load;
    ASSERT_NE(load, nullptr);
    const std::string mp4 = zv_test::fixturePath("mp4_l2.mp4").string();
    auto settings = std::make_unique<mpa_settings>();
    EXPECT_EQ(load(settings.get(), mp4.c_str()), 1);
    std::filesystem::rename(saved, copy.companion);
    EXPECT_EQ(load(settings.get(), mp4.c_str()), 0);
    EXPECT_EQ(settings->emphasis, 1); // mp4_l2.mp4 carries 50/15 us emphasis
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

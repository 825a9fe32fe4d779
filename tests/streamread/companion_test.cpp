// The parser keeps libavformat in its companion library: the parser's file
// needs no libav, the companion's does, each exports only what it must, and
// libav is mapped into a process only once a file of a format that needs it
// has been read.
#include "tests/elf_image.h"
#include "tests/streamread/streamread_support.h"

#include <gtest/gtest.h>

#include <link.h>

namespace {

bool isLibav(const std::string& library) {
    for (const char* prefix : {"libavformat", "libavcodec", "libavutil", "libswresample"})
        if (library.starts_with(prefix)) return true;
    return false;
}

TEST(Companion, OnlyTheCompanionNeedsLibav) {
    const zv_elf::image_names parser = zv_elf::readImageNames(ZV_STREAMREAD_LIBRARY);
    ASSERT_TRUE(parser.valid);
    EXPECT_EQ(parser.elf_class, sizeof(void*) == 4 ? ELFCLASS32 : ELFCLASS64);
    for (const std::string& library : parser.needed)
        EXPECT_FALSE(isLibav(library)) << "the parser needs " << library;
    EXPECT_EQ(parser.exported, (std::set<std::string>{"streamReadGetInfo", "streamReadInfoInit"}));

    const zv_elf::image_names companion = zv_elf::readImageNames(ZV_STREAMREAD_COMPANION);
    ASSERT_TRUE(companion.valid);
    EXPECT_EQ(companion.elf_class, parser.elf_class);
    bool needs_libavformat = false;
    for (const std::string& library : companion.needed)
        needs_libavformat |= library.starts_with("libavformat.so.");
    EXPECT_TRUE(needs_libavformat);
    EXPECT_EQ(companion.exported, std::set<std::string>{"zvStreamReadAvContainerV1"});
}

TEST(Companion, LiesInTheParsersVersionFolder) {
    const auto version_folder = std::filesystem::canonical(ZV_STREAMREAD_LIBRARY).parent_path();
    EXPECT_TRUE(std::filesystem::is_regular_file(version_folder / "zv_streamread_av.so"));
    EXPECT_EQ(std::filesystem::canonical(ZV_STREAMREAD_COMPANION),
              version_folder / "zv_streamread_av.so");
}

int addLibavformat(dl_phdr_info* info, size_t, void* found) {
    if (info->dlpi_name != nullptr &&
        std::filesystem::path(info->dlpi_name).filename().string().starts_with("libavformat"))
        *static_cast<bool*>(found) = true;
    return 0;
}

bool libavformatMapped() {
    bool found = false;
    dl_iterate_phdr(addLibavformat, &found);
    return found;
}

// In a process of its own, where nothing has mapped libav yet.
void importsMapLibavOnlyWhenNeeded() {
    const char* const without_libav[] = {
        "l2_48k_stereo.mp2",        "l3_44k_joint.mpa", "ps_l2_joint.mpg",
        "ts_l2_protect.ts",         "m2ts_l2.m2t",      "dvd/VIDEO_TS/VTS_01_0.IFO",
        "dvd/VIDEO_TS/VIDEO_TS.IFO"};
    const char* const with_libav[] = {"mp4_l2.mp4", "mxf_l2.mxf"};
    if (zv_test::parser().get == nullptr || libavformatMapped()) std::_Exit(2);
    for (const char* file : without_libav) {
        if (zv_test::importFile(zv_test::fixturePath(file).string()).rc != 0) std::_Exit(3);
        if (libavformatMapped()) {
            std::fprintf(stderr, "mapped after %s\n", file);
            std::_Exit(4);
        }
    }
    for (const char* file : with_libav)
        if (zv_test::importFile(zv_test::fixturePath(file).string()).rc != 0) std::_Exit(5);
    std::_Exit(libavformatMapped() ? 0 : 6);
}

TEST(Companion, LibavIsMappedOnlyOnceAFileNeedsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process, not a fork of this one
    EXPECT_EXIT(importsMapLibavOnlyWhenNeeded(), testing::ExitedWithCode(0), "");
}

} // namespace

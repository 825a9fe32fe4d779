// Cross-check of the fixture table against MediaInfo's per-frame trace
// (`mediainfo --Details=1`), for the formats it traces frame by frame:
// elementary streams, program streams, MP4 and MXF. Skipped when mediainfo
// is not installed.
#include "tests/streamread/streamread_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

using frame_fields = std::map<std::string, std::string>;

bool haveMediainfo() {
    return std::system("mediainfo --Version >/dev/null 2>&1") == 0;
}

// The traced frame headers, each a map from field name to its value text.
std::vector<frame_fields> tracedFrames(const std::filesystem::path& file) {
    std::vector<frame_fields> frames;
    const std::string command = "mediainfo --Details=1 '" + file.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return frames;
    char line[1024];
    bool in_frame = false;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        const size_t colon = text.find(':');
        const size_t name_start = text.find_first_not_of("0123456789ABCDEF ");
        if (colon == std::string::npos || name_start == std::string::npos || name_start > colon)
            continue;
        const std::string name = text.substr(name_start, colon - name_start);
        const size_t value_start = text.find_first_not_of(' ', colon + 1);
        std::string value = value_start == std::string::npos ? "" : text.substr(value_start);
        while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
            value.pop_back();
        // Other codecs (AC-3 in a VOB) have sync words too; 2047 is MPEG audio's.
        if (name == "syncword") {
            in_frame = value.rfind("2047 ", 0) == 0;
            if (in_frame) frames.emplace_back();
        }
        if (in_frame && !frames.back().count(name)) frames.back()[name] = value;
    }
    pclose(pipe);
    return frames;
}

int leadingInt(const std::string& v) {
    return std::atoi(v.c_str());
}

std::string field(const frame_fields& f, const char* name) {
    const auto it = f.find(name);
    return it == f.end() ? std::string("-1") : it->second;
}

// The number after the last " - " that follows "(N bits)".
int tableValue(const std::string& v) {
    const size_t bits = v.find("bits) - ");
    return bits == std::string::npos ? -1 : std::atoi(v.c_str() + bits + 8);
}

int yesNo(const std::string& v) {
    return v == "Yes" ? 1 : 0;
}

bool traced(const std::string& file) {
    const std::string ext = std::filesystem::path(file).extension().string();
    for (const char* e : {".mp2", ".mpa", ".mpg", ".mpeg", ".m2p", ".mp4", ".m4p", ".mxf", ".IFO"})
        if (ext == e) return true;
    return false;
}

TEST(Mediainfo, TraceAgreesWithTheFixtureTable) {
    if (!haveMediainfo()) GTEST_SKIP() << "mediainfo is not installed";
    int compared = 0;
    for (const zv::test::expected_audio& e : zv::test::fixtureTable()) {
        if (!traced(e.file)) continue;
        auto path = zv::test::fixturePath(e.file);
        if (path.extension() == ".IFO") path = path.parent_path() / "VTS_01_1.VOB";
        const std::vector<frame_fields> frames = tracedFrames(path);
        SCOPED_TRACE(e.file);
        if (frames.empty()) {
            // MediaInfo traces no free-format frames; every other file must be traced.
            EXPECT_NE(std::string(e.file).find("_free"), std::string::npos) << "no trace";
            continue;
        }
        ASSERT_NE(field(frames.front(), "emphasis"), "-1") << "incomplete trace";
        const frame_fields& f = frames.front();
        if (!e.reported) {
            EXPECT_EQ(leadingInt(field(f, "ID")), 0) << "refused only as MPEG-2.5";
            continue;
        }
        EXPECT_EQ(leadingInt(field(f, "ID")) == 3 ? 1 : 2, e.type);
        EXPECT_EQ(4 - leadingInt(field(f, "layer")), e.layer);
        EXPECT_EQ(tableValue(field(f, "bitrate_index")), e.bitrate);
        EXPECT_EQ(tableValue(field(f, "sampling_frequency")), e.rate);
        EXPECT_EQ(yesNo(field(f, "protection_bit")), e.protection);
        EXPECT_EQ(yesNo(field(f, "copyright")), e.copyright);
        EXPECT_EQ(yesNo(field(f, "original_home")), e.original);
        EXPECT_EQ(leadingInt(field(f, "emphasis")), e.emphasis);
        // Joint stereo when any traced frame is, with the first such frame's
        // extension; MediaInfo traces the frames of the first second we read.
        int mode = leadingInt(field(f, "mode"));
        int extension = leadingInt(field(f, "mode_extension"));
        for (const frame_fields& later : frames) {
            if (leadingInt(field(later, "mode")) != 1) continue;
            mode = 1;
            extension = leadingInt(field(later, "mode_extension"));
            break;
        }
        EXPECT_EQ(mode, e.mode);
        EXPECT_EQ(extension, e.extension);
        ++compared;
    }
    EXPECT_GE(compared, 20);
}

} // namespace

// Untrusted input through the built framework: empty, truncated, random and
// damaged files under every media extension, a transport stream without
// audio, huge announced sizes, DVD IFOs whose offsets point past their end,
// and large files that announce audio and carry none. None may crash, report
// or read past the fixed budget.
#include "contract/media_formats.h"
#include "streamread/wire_bytes.h"
#include "tests/streamread/streamread_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <sys/stat.h>

namespace {

using zv::test::importFile;
using zv::test::readBytes;
using zv::test::temp_dir;
using zv::test::writeBytes;
using zv::test::xorshift;

std::vector<uint8_t> randomBytes(size_t size, uint64_t seed) {
    xorshift rng{seed};
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(rng.next() >> 24);
    return bytes;
}

void expectRefused(const std::filesystem::path& path) {
    const zv::test::import_result r = importFile(path.string());
    EXPECT_NE(r.rc, 0) << path;
    EXPECT_EQ(r.info->stream_valid, 0) << path;
    EXPECT_EQ(r.info->audio_valid, 0) << path;
    EXPECT_LE(r.bytes_read, STREAM_READ_BUDGET) << path;
}

void putBe32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    ASSERT_LE(at + 4, bytes.size());
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return zv::streamread::be32(b.data() + at);
}

TEST(BadInput, EmptyAndRandomFilesUnderEveryExtension) {
    temp_dir dir;
    // Every extension the parser is given a reader for.
    for (const zv::file_format& format : zv::kFileFormats) {
        if (format.reader == zv::file_reader::config_file) continue;
        const char* ext = format.extension;
        const auto empty = dir.path() / (std::string("empty") + ext);
        writeBytes(empty, {});
        expectRefused(empty);
        const auto noise = dir.path() / (std::string("noise") + ext);
        writeBytes(noise, randomBytes(256 * 1024, 0x9E3779B97F4A7C15ull + ext[1]));
        expectRefused(noise);
    }
    expectRefused(dir.path() / "missing.mpg");
    std::filesystem::create_directory(dir.path() / "folder.ts");
    expectRefused(dir.path() / "folder.ts");
    // A FIFO with no writer: opening it must not wait.
    for (const char* name : {"pipe.mp2", "pipe.mpg"}) {
        ASSERT_EQ(mkfifo((dir.path() / name).c_str(), 0600), 0);
        expectRefused(dir.path() / name);
    }
}

// One frame has no next frame to confirm it; two do, also when only one of
// them is padded (44.1 kHz Layer III: 417 bytes, then 418).
TEST(BadInput, SingleFrameIsNotConfirmed) {
    temp_dir dir;
    const struct {
        const char* fixture;
        size_t from, to;
        bool reported;
    } cases[] = {
        {"l2_48k_stereo.mp2", 0, 576, false}, // 192 kbit/s at 48 kHz: 576 bytes a frame
        {"l2_48k_stereo.mp2", 0, 2 * 576, true},
        {"l3_44k_joint.mpa", 417, 834 + 418, true},
        {"l3_44k_joint.mpa", 417, 834, false},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> all = readBytes(zv::test::fixturePath(c.fixture));
        ASSERT_LE(c.to, all.size());
        const auto path = dir.path() / std::filesystem::path(c.fixture).filename();
        writeBytes(
            path, {all.begin() + static_cast<long>(c.from), all.begin() + static_cast<long>(c.to)});
        SCOPED_TRACE(std::string(c.fixture) + " bytes " + std::to_string(c.from) + ".." +
                     std::to_string(c.to));
        if (c.reported)
            EXPECT_EQ(importFile(path.string()).rc, 0);
        else
            expectRefused(path);
    }
}

// Cut anywhere, a file gives no report or one that agrees with the whole
// file on everything a frame header fixes (the stereo mode may be cut off).
// A file whose first stream starts late may be cut before that stream has
// two frames: then the stream behind it is the one reported.
TEST(BadInput, TruncatedFixturesNeverReportWrongValues) {
    temp_dir dir;
    const zv::test::expected_audio second_streams[] = {{"ts_services.ts", ZV_L2_44K_JOINT}};
    for (const zv::test::expected_audio& whole : zv::test::fixtureTable()) {
        const auto source = zv::test::fixturePath(whole.file);
        const std::vector<uint8_t> all = readBytes(source);
        const auto name = source.filename().string();
        if (name.ends_with(".IFO")) continue; // the IFO cases below
        for (size_t size : {size_t{3}, size_t{700}, all.size() / 3, all.size() - 1}) {
            const auto cut = dir.path() / name;
            writeBytes(cut, {all.begin(), all.begin() + static_cast<long>(size)});
            const zv::test::import_result r = importFile(cut.string());
            EXPECT_LE(r.bytes_read, 2 * size + 65536) << name << " cut to " << size;
            if (r.rc != 0) continue;
            zv::test::expected_audio e = whole;
            for (const zv::test::expected_audio& second : second_streams)
                if (name == second.file && r.info->audio_frequency == second.rate) e = second;
            EXPECT_EQ(r.info->audio_type, e.type) << name << " cut to " << size;
            EXPECT_EQ(r.info->audio_frequency, e.rate) << name << " cut to " << size;
            EXPECT_EQ(r.info->audio_layer, e.layer) << name << " cut to " << size;
            EXPECT_EQ(r.info->audio_bitrate, e.bitrate) << name << " cut to " << size;
            EXPECT_EQ(r.info->audio_protection, e.protection) << name << " cut to " << size;
        }
    }
}

// Random bytes written over every fixture: the import survives and stays
// within budget (the sanitizer builds check the rest).
TEST(BadInput, DamagedFixturesAreSurvived) {
    temp_dir dir;
    xorshift rng{12345};
    for (const zv::test::expected_audio& e : zv::test::fixtureTable()) {
        const auto source = zv::test::fixturePath(e.file);
        const std::vector<uint8_t> all = readBytes(source);
        for (int round = 0; round < 8; ++round) {
            std::vector<uint8_t> bad = all;
            for (int hit = 0; hit < 24; ++hit)
                bad[rng.next() % bad.size()] = static_cast<uint8_t>(rng.next());
            const auto path = dir.path() / source.filename();
            writeBytes(path, bad);
            const zv::test::import_result r = importFile(path.string());
            EXPECT_LE(r.bytes_read, STREAM_READ_BUDGET);
        }
    }
}

TEST(BadInput, TagClaimingMoreThanTheFile) {
    temp_dir dir;
    std::vector<uint8_t> bytes = readBytes(zv::test::fixturePath("l2_id3v2.mp2"));
    bytes[6] = 0x7F; // syncsafe size of about 256 MB
    const auto path = dir.path() / "tagged.mp2";
    writeBytes(path, bytes);
    expectRefused(path);
}

// --- transport streams written here -----------------------------------------

struct ts_writer {
    std::vector<uint8_t> out;
    std::array<uint8_t, 0x2000> cc{};

    void packet(uint16_t pid, bool start, const std::vector<uint8_t>& payload) {
        std::array<uint8_t, 188> p{};
        p.fill(0xFF);
        p[0] = 0x47;
        p[1] = static_cast<uint8_t>((start ? 0x40 : 0) | (pid >> 8));
        p[2] = static_cast<uint8_t>(pid & 0xFF);
        p[3] = static_cast<uint8_t>(0x10 | (cc[pid]++ & 0x0F));
        std::memcpy(p.data() + 4, payload.data(), std::min<size_t>(payload.size(), 184));
        out.insert(out.end(), p.begin(), p.end());
    }

    void section(uint16_t pid, std::vector<uint8_t> body) {
        const uint32_t crc = zv::streamread::mpegCrc32(body.data(), body.size());
        for (int i = 0; i < 4; ++i)
            body.push_back(static_cast<uint8_t>(crc >> (24 - 8 * i)));
        body.insert(body.begin(), 0); // pointer field
        packet(pid, true, body);
    }

    // PAT for program 1 at PID 0x1000, PMT with an MPEG-2 video stream at
    // 0x100 and, when `audio`, an MPEG-1 audio stream at 0x101.
    void tables(bool audio) {
        section(0, {0x00, 0xB0, 13, 0x00, 0x01, 0xC1, 0, 0, 0x00, 0x01, 0xF0, 0x00});
        std::vector<uint8_t> pmt = {0x02, 0xB0, 0,    0x00, 0x01, 0xC1, 0,    0,   0xE1,
                                    0x00, 0xF0, 0x00, 0x02, 0xE1, 0x00, 0xF0, 0x00};
        if (audio) pmt.insert(pmt.end(), {0x03, 0xE1, 0x01, 0xF0, 0x00});
        pmt[2] = static_cast<uint8_t>(pmt.size() - 3 + 4);
        section(0x1000, pmt);
    }

    void videoPackets(int count) {
        for (int i = 0; i < count; ++i) {
            if (i % 64 == 0)
                packet(0x100, true, {0, 0, 1, 0xE0, 0, 0, 0x80, 0, 0, 0, 0, 1, 0xB3});
            else
                packet(0x100, false, std::vector<uint8_t>(184, 0));
        }
    }
};

TEST(BadInput, TransportStreamWithoutAudio) {
    temp_dir dir;
    ts_writer ts;
    ts.tables(false);
    ts.videoPackets(2000);
    const auto path = dir.path() / "video.ts";
    writeBytes(path, ts.out);
    expectRefused(path);
}

// Files over the budget that announce audio and carry none: the read stops
// at the budget.
TEST(BadInput, LargeFilesWithoutAudioStopAtTheBudget) {
    temp_dir dir;
    const uint64_t size = STREAM_READ_BUDGET + 8 * 1024 * 1024;
    {
        const auto path = dir.path() / "silent.ts";
        std::ofstream out(path, std::ios::binary);
        ts_writer ts;
        ts.tables(true);
        for (uint64_t written = 0; written < size;) {
            ts.videoPackets(4096);
            out.write(reinterpret_cast<const char*>(ts.out.data()),
                      static_cast<std::streamsize>(ts.out.size()));
            written += ts.out.size();
            ts.out.clear();
            ts.tables(true);
        }
        out.close();
        expectRefused(path);
        EXPECT_GT(importFile(path.string()).bytes_read, STREAM_READ_BUDGET / 2);
    }
    {
        const auto path = dir.path() / "zeros.mp2";
        std::filesystem::resize_file((std::ofstream(path), path), size);
        expectRefused(path);
    }
}

// Packet sizes far beyond the file: the demuxers must not trust them.
TEST(BadInput, HugeAnnouncedPacketSizes) {
    temp_dir dir;
    {
        std::vector<uint8_t> mp4 = readBytes(zv::test::fixturePath("mp4_l2.mp4"));
        int patched = 0;
        for (size_t at = 4; at + 20 <= mp4.size(); ++at) {
            if (std::memcmp(mp4.data() + at, "stsz", 4) != 0) continue;
            putBe32(mp4, at + 8, 0x7FFFFFF0); // one size for every sample
            ++patched;
        }
        ASSERT_GT(patched, 0);
        const auto path = dir.path() / "huge.mp4";
        writeBytes(path, mp4);
        const zv::test::import_result r = importFile(path.string());
        EXPECT_LE(r.bytes_read, 2 * mp4.size() + 65536);
    }
    {
        // MXF: the first picture and the first sound element each in turn
        // announce 2^60 bytes (an 8-byte BER length in place of the short one).
        const std::vector<uint8_t> mxf = readBytes(zv::test::fixturePath("mxf_l2.mxf"));
        const uint8_t key[] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02,
                               0x01, 0x01, 0x0D, 0x01, 0x03, 0x01};
        for (uint8_t item : {uint8_t{0x15}, uint8_t{0x16}}) {
            size_t at = 0;
            while (at + 20 <= mxf.size() &&
                   (std::memcmp(mxf.data() + at, key, sizeof key) != 0 || mxf[at + 12] != item))
                ++at;
            ASSERT_LT(at + 20, mxf.size()) << "no essence element " << int{item};
            const size_t ber = at + 16;
            const size_t old_length = (mxf[ber] & 0x80) ? 1 + (mxf[ber] & 0x7F) : 1;
            std::vector<uint8_t> bad(mxf.begin(), mxf.begin() + static_cast<long>(ber));
            bad.insert(bad.end(), {0x88, 0x10, 0, 0, 0, 0, 0, 0, 0});
            bad.insert(bad.end(), mxf.begin() + static_cast<long>(ber + old_length), mxf.end());
            const auto path = dir.path() / "huge.mxf";
            writeBytes(path, bad);
            const zv::test::import_result r = importFile(path.string());
            EXPECT_LE(r.bytes_read, 2 * bad.size() + 65536);
        }
    }
    {
        // A program stream pack whose PES claims 65535 bytes, then the end.
        std::vector<uint8_t> ps = {0, 0, 1, 0xBA, 0x44, 0,    4,    0,    4,    1,    0, 0, 3, 0xF8,
                                   0, 0, 1, 0xC0, 0xFF, 0xFF, 0x81, 0x80, 0x05, 0x21, 0, 1, 0, 1};
        ps.insert(ps.end(), {0xFF, 0xFD, 0x94, 0x04});
        const auto path = dir.path() / "huge.mpg";
        writeBytes(path, ps);
        expectRefused(path);
    }
}

// --- DVD folders with broken IFOs ---------------------------------------------

struct dvd_copy {
    temp_dir dir;
    std::filesystem::path vts, vmg, vob;
    dvd_copy() {
        const auto src = zv::test::fixturePath("dvd/VIDEO_TS");
        std::filesystem::copy(src, dir.path());
        vts = dir.path() / "VTS_01_0.IFO";
        vmg = dir.path() / "VIDEO_TS.IFO";
        vob = dir.path() / "VTS_01_1.VOB";
    }
};

TEST(BadInput, IfoOffsetsPastTheEnd) {
    struct patch {
        const char* what;
        bool title_set; // patch VTS_01_0.IFO, else VIDEO_TS.IFO
        void (*apply)(std::vector<uint8_t>&);
    };
    const patch patches[] = {
        {"program chain table sector", true, [](auto& b) { putBe32(b, 0xCC, 0x7FFFFFFF); }},
        {"program chain offset", true,
         [](auto& b) { putBe32(b, be32(b, 0xCC) * 2048 + 12, 0xFFFFFFF0); }},
        {"audio stream absent from the chain", true,
         [](auto& b) {
             const size_t pgc = be32(b, 0xCC) * 2048 + be32(b, be32(b, 0xCC) * 2048 + 12);
             b[pgc + 0x0C + 2] &= 0x7F; // control word of attribute entry 1
         }},
        {"cut before the audio attributes", true, [](auto& b) { b.resize(0x180); }},
        {"not an IFO", true, [](auto& b) { b[0] = 'X'; }},
        {"title set attribute table sector", false, [](auto& b) { putBe32(b, 0xD0, 0x00FFFFFF); }},
        {"title set entry offset", false,
         [](auto& b) { putBe32(b, be32(b, 0xD0) * 2048 + 8, 0xFFFFFF00); }},
    };
    for (const patch& p : patches) {
        dvd_copy dvd;
        const auto& file = p.title_set ? dvd.vts : dvd.vmg;
        std::vector<uint8_t> bytes = readBytes(file);
        p.apply(bytes);
        writeBytes(file, bytes);
        SCOPED_TRACE(p.what);
        expectRefused(file);
        if (!p.title_set) continue;
        expectRefused(dvd.vmg); // VIDEO_TS.IFO leads to the same title set
    }
}

// An IFO alone says neither bitrate nor layer: without the VOB, no report.
TEST(BadInput, IfoWithoutItsVob) {
    dvd_copy dvd;
    std::filesystem::remove(dvd.vob);
    expectRefused(dvd.vts);
    expectRefused(dvd.vmg);
}

} // namespace

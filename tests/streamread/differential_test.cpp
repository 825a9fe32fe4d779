// The program and transport stream readers against libavformat's demuxers,
// the path they replaced, kept in this test as the oracle: every container
// fixture, as made and reframed, restuffed or damaged the ways muxers and
// broken copies do it, gives the same report from both (whatever each read).
#include "streamread/ps_reader.h"
#include "streamread/ts_reader.h"
#include "tests/streamread/libav_reader.h"
#include "tests/streamread/streamread_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <strings.h>

namespace {

using zv::streamread::container_kind;
using zv::streamread::mpa_report;
using zv::streamread::read_budget;
using zv_test::expected_audio;
using bytes = std::vector<uint8_t>;

// Files made by tests/fixtures/make-media.sh for this comparison only; the
// fixture table's containers are compared as well.
const expected_audio kVariants[] = {
    {"ps_two_audio.mpg", ZV_L2_48K_STEREO}, // then a 44.1 kHz joint stereo track
    {"ts_two_audio.ts", ZV_L2_48K_STEREO},
    {"ps_ac3_first.vob", ZV_L2_44K_JOINT},
    {"ts_ac3_first.ts", ZV_L2_44K_JOINT},
    {"ts_aac_first.ts", ZV_L2_44K_JOINT},
    {"ps_late_audio.mpg", ZV_L2_48K_STEREO},
    {"ts_late_audio.ts", ZV_L2_48K_STEREO},
    {"ps_no_audio.mpg", ZV_REFUSED},
    {"ts_no_audio.ts", ZV_REFUSED},
    {"ps_mux_rate.m2p", ZV_L2_48K_MONO}, // MPEG-2 packs at 4 Mbit/s: padding packets
    {"ps_small_packs.mpg", ZV_L2_48K_MONO},
    {"ts_mux_rate.ts", ZV_L2_48K_MONO}, // constant rate: null packets, PCR-only packets
    {"dvd/VIDEO_TS/VTS_01_1.VOB", ZV_DVD_MP2},
};

std::optional<container_kind> framingOf(const std::filesystem::path& path) {
    const std::string ext = path.extension().string();
    for (const char* e : {".mpg", ".mpeg", ".m2p", ".vob"})
        if (strcasecmp(ext.c_str(), e) == 0) return container_kind::program_stream;
    for (const char* e : {".ts", ".m2t", ".trp"})
        if (strcasecmp(ext.c_str(), e) == 0) return container_kind::transport_stream;
    return std::nullopt;
}

std::vector<expected_audio> containerFiles() {
    std::vector<expected_audio> files;
    for (const expected_audio& e : zv_test::fixtureTable())
        if (framingOf(e.file)) files.push_back(e);
    files.insert(files.end(), std::begin(kVariants), std::end(kVariants));
    return files;
}

struct outcome {
    bool found = false;
    mpa_report report{};
};

outcome readOurs(const std::filesystem::path& path, container_kind kind) {
    outcome o;
    read_budget budget;
    o.found = kind == container_kind::program_stream
                  ? zv::streamread::readProgramStream(path.c_str(), &budget, &o.report)
                  : zv::streamread::readTransportStream(path.c_str(), &budget, &o.report);
    return o;
}

outcome readLibav(const std::filesystem::path& path, container_kind kind) {
    outcome o;
    read_budget budget;
    o.found = zv::streamread::readContainer(path.c_str(), kind, -1, &budget, &o.report);
    return o;
}

std::string describe(const outcome& o) {
    if (!o.found) return "none";
    const mpa_report& r = o.report;
    std::ostringstream s;
    s << "version " << int(r.header.version) << " layer " << r.header.layer << " "
      << r.header.sample_rate << " Hz " << r.bitrate_kbps << " kbit/s (index "
      << r.header.bitrate_index << ") mode " << r.mode << "/" << r.mode_extension
      << " first frame mode " << r.header.mode << "/" << r.header.mode_extension << " protection "
      << r.header.protection << " padding " << r.header.padding << " copyright "
      << r.header.copyright << " original " << r.header.original << " emphasis "
      << r.header.emphasis;
    return s.str();
}

// Equal reports describe alike; every field of the report is in the text.
void expectSameReport(const outcome& ours, const outcome& libav) {
    EXPECT_EQ(describe(ours), describe(libav));
}

void expectValues(const expected_audio& e, const outcome& o) {
    ASSERT_EQ(o.found, e.reported);
    if (!e.reported) return;
    const mpa_report& r = o.report;
    EXPECT_EQ(r.header.version == zv::streamread::mpa_version::mpeg1 ? 1 : 2, e.type);
    EXPECT_EQ(r.header.sample_rate, e.rate);
    EXPECT_EQ(r.header.layer, e.layer);
    EXPECT_EQ(r.bitrate_kbps, e.bitrate);
    EXPECT_EQ(r.mode, e.mode);
    EXPECT_EQ(r.mode_extension, e.extension);
    EXPECT_EQ(r.header.protection, e.protection);
    EXPECT_EQ(r.header.copyright, e.copyright);
    EXPECT_EQ(r.header.original, e.original);
    EXPECT_EQ(r.header.emphasis, e.emphasis);
}

// --- what is done to the files ------------------------------------------------

using zv_test::xorshift;
constexpr size_t kTsPacket = 188;
constexpr int kRounds = 6;

bytes asMade(const bytes& b, xorshift&) {
    return b;
}

// Bit flips anywhere but in `kept` bytes.
bytes flipBits(const bytes& b, const std::vector<bool>& kept, xorshift& rng) {
    bytes out = b;
    for (int flips = 0; flips < 16;) {
        const size_t at = rng.below(out.size());
        if (kept[at]) continue;
        out[at] ^= static_cast<uint8_t>(1u << rng.below(8));
        ++flips;
    }
    return out;
}

// --- program streams

std::vector<size_t> packStarts(const bytes& b) {
    std::vector<size_t> at;
    for (size_t i = 0; i + 4 <= b.size(); ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0xBA) at.push_back(i);
    return at;
}

// Packet lengths stay: libavformat follows them, even past the end of the
// file (see lengthPastTheEnd), where the search here goes on after the start
// code.
bytes flipPsBits(const bytes& b, xorshift& rng) {
    std::vector<bool> kept(b.size());
    for (size_t i = 0; i + 6 <= b.size(); ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] >= 0xBB)
            kept[i + 4] = kept[i + 5] = true;
    return flipBits(b, kept, rng);
}

// Whether a packet's length leads past the end of the file. There
// libavformat reads to the end, or its I/O layer fails on a far skip and
// the demuxer goes on after the length; the search here goes on after the
// start code.
bool lengthPastTheEnd(const bytes& b) {
    for (size_t i = 0; i + 6 <= b.size(); ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] >= 0xBC &&
            i + 6 + ((size_t{b[i + 4]} << 8) | b[i + 5]) > b.size())
            return true;
    return false;
}

bytes cutBytes(const bytes& b, xorshift& rng) {
    bytes out = b;
    for (int cuts = 0, tries = 0; cuts < 6 && tries < 1000; ++tries) {
        const size_t at = rng.below(out.size());
        const size_t n = std::min(out.size() - at, 1 + rng.below(300));
        bytes cut = out;
        cut.erase(cut.begin() + static_cast<long>(at), cut.begin() + static_cast<long>(at + n));
        if (lengthPastTheEnd(cut)) continue;
        out = std::move(cut);
        ++cuts;
    }
    return out;
}

bytes dropPacks(const bytes& b, xorshift& rng) {
    bytes out = b;
    for (int i = 0; i < 3; ++i) {
        const std::vector<size_t> packs = packStarts(out);
        if (packs.empty()) break;
        const size_t k = rng.below(packs.size());
        const size_t end = k + 1 < packs.size() ? packs[k + 1] : out.size();
        out.erase(out.begin() + static_cast<long>(packs[k]), out.begin() + static_cast<long>(end));
    }
    return out;
}

// MPEG-2 packs with 1 to 7 stuffing bytes, as some muxers align them.
bytes stuffPacks(const bytes& b, xorshift&) {
    bytes out;
    size_t from = 0;
    int k = 0;
    for (size_t at : packStarts(b)) {
        if (at + 14 > b.size() || (b[at + 4] & 0xC0) != 0x40 || (b[at + 13] & 0x07) != 0) continue;
        const int n = 1 + k++ % 7;
        out.insert(out.end(), b.begin() + static_cast<long>(from),
                   b.begin() + static_cast<long>(at + 14));
        out[out.size() - 1] = static_cast<uint8_t>((b[at + 13] & 0xF8) | n);
        out.insert(out.end(), static_cast<size_t>(n), uint8_t{0xFF});
        from = at + 14;
    }
    out.insert(out.end(), b.begin() + static_cast<long>(from), b.end());
    return out;
}

// Bytes that hold no start code and no frame sync in front of every pack
// but the first: a reader must search for the next pack.
bytes junkBeforePacks(const bytes& b, xorshift& rng) {
    bytes out;
    size_t from = 0;
    for (size_t at : packStarts(b)) {
        out.insert(out.end(), b.begin() + static_cast<long>(from),
                   b.begin() + static_cast<long>(at));
        if (at > 0)
            for (size_t n = 1 + rng.below(40); n > 0; --n)
                out.push_back(static_cast<uint8_t>(0x10 + rng.below(0xE0)));
        from = at;
    }
    out.insert(out.end(), b.begin() + static_cast<long>(from), b.end());
    return out;
}

// --- transport streams

// Offset of the first sync byte and the packet stride.
std::pair<size_t, size_t> tsLayout(const bytes& b) {
    if (b.size() > 2 * 192 && b[4] == 0x47 && b[4 + 192] == 0x47) return {4, 192};
    return {0, kTsPacket};
}

std::vector<bytes> tsPackets(const bytes& b) {
    const auto [first, stride] = tsLayout(b);
    std::vector<bytes> packets;
    for (size_t at = first; at + kTsPacket <= b.size(); at += stride)
        packets.emplace_back(b.begin() + static_cast<long>(at),
                             b.begin() + static_cast<long>(at + kTsPacket));
    return packets;
}

bytes joinPackets(const std::vector<bytes>& packets, size_t stride) {
    bytes out;
    uint32_t clock = 0;
    for (const bytes& p : packets) {
        if (stride == 192) {
            // No byte of the time code looks like a sync byte.
            clock += 1234;
            for (int i = 3; i >= 0; --i)
                out.push_back(static_cast<uint8_t>((clock >> (8 * i)) & 0x3F));
        }
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

unsigned pidOf(const bytes& packet) {
    return ((packet[1] & 0x1Fu) << 8) | packet[2];
}

// Sync bytes stay: after a damaged one libavformat takes the next 0x47
// byte for a packet start, where a run of packets in sync is looked for here.
bytes flipTsBits(const bytes& b, xorshift& rng) {
    std::vector<bool> kept(b.size());
    const auto [first, stride] = tsLayout(b);
    for (size_t at = first; at < b.size(); at += stride)
        kept[at] = true;
    return flipBits(b, kept, rng);
}

// 188-byte packets become 192 with a time code in front, and 192 become 188.
bytes reframe(const bytes& b, xorshift&) {
    return joinPackets(tsPackets(b), tsLayout(b).second == 192 ? kTsPacket : 192);
}

// Without the PAT and the PMT, PES stream ids are all there is.
bytes dropTables(const bytes& b, xorshift&) {
    std::vector<bytes> packets = tsPackets(b);
    unsigned pmt = 0x1FFF;
    for (const bytes& p : packets)
        if (pidOf(p) == 0 && (p[1] & 0x40) != 0) {
            const size_t section = 5 + p[4];
            pmt = ((p[section + 10] & 0x1Fu) << 8) | p[section + 11];
            break;
        }
    std::erase_if(packets, [&](const bytes& p) { return pidOf(p) == 0 || pidOf(p) == pmt; });
    return joinPackets(packets, tsLayout(b).second);
}

bytes dropPackets(const bytes& b, xorshift& rng) {
    std::vector<bytes> packets = tsPackets(b);
    for (int i = 0; i < 6 && !packets.empty(); ++i)
        packets.erase(packets.begin() + static_cast<long>(rng.below(packets.size())));
    return joinPackets(packets, tsLayout(b).second);
}

// Packets cut short, their ends lost: the next sync byte comes early. Sync
// is taken here over five packets in a row, where libavformat takes a single
// 0x47 byte; cuts are made where both find the same packets: with five whole
// packets after the one that a cut packet swallows (and before the first
// cut), and no 0x47 byte between the end of the cut packet's 188 bytes and
// the packet after the one it swallows.
bytes cutPackets(const bytes& b, xorshift& rng) {
    constexpr size_t kFirst = 4;
    constexpr size_t kApart = 6;
    std::vector<bytes> packets = tsPackets(b);
    std::vector<size_t> cut;
    for (int tries = 0; cut.size() < 6 && packets.size() > kFirst + 1 && tries < 1000; ++tries) {
        const size_t i = kFirst + rng.below(packets.size() - kFirst - 1);
        const size_t keep = 1 + rng.below(kTsPacket - 1);
        const bytes& next = packets[i + 1];
        const bool near = std::any_of(cut.begin(), cut.end(),
                                      [&](size_t j) { return (i > j ? i - j : j - i) < kApart; });
        if (near || std::find(next.begin() + static_cast<long>(kTsPacket - keep), next.end(),
                              0x47) != next.end())
            continue;
        packets[i].resize(keep);
        cut.push_back(i);
    }
    return joinPackets(packets, tsLayout(b).second);
}

struct transform {
    const char* name;
    std::optional<container_kind> only; // else for both
    bool random;                        // run with several seeds
    bytes (*apply)(const bytes&, xorshift&);
};

constexpr auto kPs = container_kind::program_stream;
constexpr auto kTs = container_kind::transport_stream;

const transform kTransforms[] = {
    {"as made", std::nullopt, false, asMade},          {"bit flips", kPs, true, flipPsBits},
    {"pack stuffing", kPs, false, stuffPacks}, // MPEG-2 packs only
    {"junk before packs", kPs, true, junkBeforePacks}, {"bytes cut out", kPs, true, cutBytes},
    {"packs dropped", kPs, true, dropPacks},           {"bit flips", kTs, true, flipTsBits},
    {"other packet size", kTs, false, reframe}, // 188 to 192 bytes and back
    {"no PAT or PMT", kTs, false, dropTables},         {"packets dropped", kTs, true, dropPackets},
    {"packets cut short", kTs, true, cutPackets},
};

uint64_t seedOf(const std::string& name) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (char c : name)
        h = (h ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
    return h | 1;
}

class Differential : public testing::TestWithParam<expected_audio> {};

TEST_P(Differential, SameReportAsLibav) {
    const auto source = zv_test::fixturePath(GetParam().file);
    const std::optional<container_kind> kind = framingOf(source);
    ASSERT_TRUE(kind.has_value());
    const bytes made = zv::test::readBytes(source);
    ASSERT_FALSE(made.empty()) << source;
    zv::test::TempDir dir;
    const auto path = dir.path() / source.filename();
    xorshift rng{seedOf(GetParam().file)};
    for (const transform& t : kTransforms) {
        if (t.only && *t.only != *kind) continue;
        for (int round = 0; round < (t.random ? kRounds : 1); ++round) {
            SCOPED_TRACE(std::string(t.name) + ", round " + std::to_string(round));
            zv::test::writeBytes(path, t.apply(made, rng));
            expectSameReport(readOurs(path, *kind), readLibav(path, *kind));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, Differential, testing::ValuesIn(containerFiles()),
                         zv_test::fixtureTestName<testing::TestParamInfo<expected_audio>>);

class Variant : public testing::TestWithParam<expected_audio> {};

TEST_P(Variant, ReportsWhatTheFileWasMadeWith) {
    const auto path = zv_test::fixturePath(GetParam().file);
    expectValues(GetParam(), readOurs(path, *framingOf(path)));
}

INSTANTIATE_TEST_SUITE_P(Containers, Variant, testing::ValuesIn(kVariants),
                         zv_test::fixtureTestName<testing::TestParamInfo<expected_audio>>);

// A DVD title set's IFO names one stream: only that one is read.
TEST(Differential, OneStreamById) {
    const struct {
        const char* file;
        int stream_id;
        bool reported;
    } cases[] = {
        {"dvd/VIDEO_TS/VTS_01_1.VOB", 0xC0, true},
        {"dvd/VIDEO_TS/VTS_01_1.VOB", 0xC1, false},
        {"ps_two_audio.mpg", 0xC1, true}, // the second track: 44.1 kHz joint stereo
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " stream " + std::to_string(c.stream_id));
        const auto path = zv_test::fixturePath(c.file);
        outcome ours, libav;
        read_budget a, b;
        ours.found =
            zv::streamread::readProgramStreamId(path.c_str(), c.stream_id, &a, &ours.report);
        libav.found = zv::streamread::readContainer(path.c_str(), container_kind::program_stream,
                                                    0x100 + c.stream_id, &b, &libav.report);
        EXPECT_EQ(ours.found, c.reported);
        expectSameReport(ours, libav);
        if (c.stream_id == 0xC1 && c.reported) {
            EXPECT_EQ(ours.report.header.sample_rate, 44100);
        }
    }
}

// --- resynchronisation ------------------------------------------------------------

// Every third video packet's sync byte damaged: the packets after each are
// found again by a sync over five packets, and no audio is lost.
TEST(Resync, DamagedSyncBytes) {
    bytes ts = zv::test::readBytes(zv_test::fixturePath("ts_l2_protect.ts"));
    std::vector<bytes> packets = tsPackets(ts);
    int video = 0;
    for (bytes& p : packets)
        if (pidOf(p) == 0x100 && ++video % 3 == 0) p[0] = 0x46;
    ASSERT_GE(video, 20);
    zv::test::TempDir dir;
    const auto path = dir.path() / "sync.ts";
    zv::test::writeBytes(path, joinPackets(packets, kTsPacket));
    expectValues({"", ZV_L2_PROTECT}, readOurs(path, container_kind::transport_stream));
}

// The video packet in front of the audio claims to run past the end of the
// file: libavformat reads to the end and reports nothing; the search here
// goes on after the start code and finds the audio.
TEST(Resync, LengthPastTheEnd) {
    bytes ps = zv::test::readBytes(zv_test::fixturePath("ps_l2_joint.mpg"));
    const uint8_t video[] = {0, 0, 1, 0xE0};
    const auto at = std::search(ps.begin(), ps.end(), std::begin(video), std::end(video));
    ASSERT_NE(at, ps.end());
    at[4] = at[5] = 0xFF;
    ASSERT_TRUE(lengthPastTheEnd(ps));
    zv::test::TempDir dir;
    const auto path = dir.path() / "length.mpg";
    zv::test::writeBytes(path, ps);
    expectValues({"", ZV_L2_44K_JOINT}, readOurs(path, container_kind::program_stream));
}

} // namespace

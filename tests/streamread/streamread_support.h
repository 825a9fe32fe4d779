// Shared pieces of the stream parser tests: the fixture table with the values
// each file was made with and the built framework loaded with dlopen.
// Temporary folders and whole-file reads and writes are in tests/support.
#ifndef ZV_TESTS_STREAMREAD_SUPPORT_H
#define ZV_TESTS_STREAMREAD_SUPPORT_H

#include "contract/stream_info.h"
#include "streamread/stream_read.h"
#include "tests/support/stream_parser.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace zv::test {

// Expected report of a fixture; `reported` false when the parser must refuse.
struct expected_audio {
    const char* file; // below tests/fixtures/media, or from the source root with "../"
    bool reported;
    int type, rate, layer, bitrate, mode, extension, protection, copyright, original, emphasis;
};

// What make-media.sh passed to the encoders, muxers and our Layer I writer.
// protection is the header bit: 0 when the frames carry a CRC.
//                                 type rate  layer kbps mode ext prot copy orig emph
#define ZV_L2_48K_STEREO true, 1, 48000, 2, 192, 0, 0, 1, 0, 1, 0
#define ZV_L2_44K_JOINT true, 1, 44100, 2, 128, 1, 0, 1, 0, 1, 0
#define ZV_L2_32K_DUAL true, 1, 32000, 2, 128, 2, 0, 1, 0, 1, 0
#define ZV_L2_48K_MONO true, 1, 48000, 2, 64, 3, 0, 1, 0, 1, 0
#define ZV_L2_24K_LATE true, 2, 24000, 2, 96, 1, 3, 1, 0, 1, 0
#define ZV_L2_PROTECT true, 1, 48000, 2, 192, 0, 0, 0, 0, 1, 0
#define ZV_L2_COPYRIGHT true, 1, 48000, 2, 192, 0, 0, 1, 1, 1, 0
#define ZV_L2_EMPH5 true, 1, 48000, 2, 192, 0, 0, 1, 0, 1, 1
#define ZV_L3_44K_JOINT true, 1, 44100, 3, 128, 1, 0, 1, 0, 1, 0
#define ZV_L3_22K true, 2, 22050, 3, 64, 0, 0, 1, 0, 1, 0
#define ZV_L1_48K_STEREO true, 1, 48000, 1, 384, 0, 0, 1, 0, 1, 0
#define ZV_L1_44K_JOINT_CRC true, 1, 44100, 1, 256, 1, 2, 0, 1, 0, 1
#define ZV_DVD_MP2 true, 1, 48000, 2, 224, 0, 0, 1, 0, 1, 0
#define ZV_REFUSED false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0

inline void PrintTo(const expected_audio& e, std::ostream* os) {
    *os << e.file;
}

inline const std::vector<expected_audio>& fixtureTable() {
    static const std::vector<expected_audio> table = {
        // Layer II, twolame: every flag, mode and rate, free format, ID3v2.
        {"l2_48k_stereo.mp2", ZV_L2_48K_STEREO},
        {"l2_44k_joint.mp2", ZV_L2_44K_JOINT},
        {"l2_32k_dual.mp2", ZV_L2_32K_DUAL},
        {"l2_48k_mono.mp2", ZV_L2_48K_MONO},
        {"l2_48k_protect.mp2", ZV_L2_PROTECT},
        {"l2_48k_copyright.mp2", ZV_L2_COPYRIGHT},
        {"l2_48k_nonoriginal.mp2", true, 1, 48000, 2, 192, 0, 0, 1, 0, 0, 0},
        {"l2_48k_emph5.mp2", ZV_L2_EMPH5},
        {"l2_48k_emphc.mp2", true, 1, 48000, 2, 192, 0, 0, 1, 0, 1, 3},
        {"l2_24k_mpeg2.mp2", true, 2, 24000, 2, 96, 1, 0, 1, 0, 1, 0},
        {"l2_24k_joint_late.mp2", ZV_L2_24K_LATE},
        {"l2_22k_mpeg2.mp2", true, 2, 22050, 2, 80, 0, 0, 1, 0, 1, 0},
        {"l2_16k_mpeg2.mp2", true, 2, 16000, 2, 64, 0, 0, 1, 0, 1, 0},
        {"l2_48k_free.mp2", true, 1, 48000, 2, 200, 0, 0, 1, 0, 1, 0},
        {"l2_id3v2.mp2", ZV_L2_48K_STEREO},
        {"l2_id3v2_frames.mp2", ZV_L2_48K_STEREO}, // Layer III frames inside the tag
        {"l2_id3v2_footer.mp2", ZV_L2_48K_STEREO}, // a tag with a footer, then that one
        // Layer III, lame.
        {"l3_44k_joint.mpa", ZV_L3_44K_JOINT},
        {"l3_22k_mpeg2.mpa", ZV_L3_22K},
        {"l3_11k_mpeg25.mpa", ZV_REFUSED},
        // Layer I, our writer.
        {"l1_48k_stereo.mpa", ZV_L1_48K_STEREO},
        {"l1_44k_joint_crc.mpa", ZV_L1_44K_JOINT_CRC},
        {"l1_32k_mono.mpa", true, 1, 32000, 1, 128, 3, 0, 1, 0, 1, 3},
        {"l1_24k_mpeg2.mpa", true, 2, 24000, 1, 128, 2, 0, 0, 0, 0, 0},
        {"l1_44k_free.mpa", true, 1, 44100, 1, 200, 0, 0, 1, 0, 1, 0}, // padded free format
        // Containers, video first.
        {"ps_l2_joint.mpg", ZV_L2_44K_JOINT},
        {"ps_l2_joint_late.mpg", ZV_L2_24K_LATE},
        {"ps_l1.mpeg", ZV_L1_48K_STEREO},
        {"ps_l3_mpeg2.m2p", ZV_L3_22K},
        {"ts_l2_protect.ts", ZV_L2_PROTECT},
        {"ts_l1.ts", ZV_L1_44K_JOINT_CRC},
        {"m2ts_l2.m2t", ZV_L2_32K_DUAL},
        {"ts_l3.trp", ZV_L3_44K_JOINT},
        {"mp4_l2.mp4", ZV_L2_EMPH5},
        {"mp4_l3.m4p", ZV_L3_44K_JOINT},
        {"mxf_l2.mxf", ZV_L2_COPYRIGHT},
        // Broadcast and disc practice: the first programme in PAT order with
        // MPEG audio, the first MPEG audio stream in the container's order.
        {"ts_programs.ts", ZV_L2_44K_JOINT},       // programme 1: video and AC-3
        {"ts_services.ts", ZV_L2_48K_STEREO},      // programme 2's audio comes first
        {"gst_programs.ts", ZV_L2_48K_MONO},       // GStreamer prog-map, as ts_programs.ts
        {"gst_m2ts.m2t", ZV_L2_32K_DUAL},          // GStreamer m2ts-mode: 192-byte packets
        {"gst_two_audio.ts", ZV_L2_48K_STEREO},    // then a 44.1 kHz joint stereo track
        {"ps2ts_l2.ts", ZV_L2_44K_JOINT},          // the audio only in the second PMT
        {"mplex_two_audio.mpg", ZV_L2_48K_STEREO}, // DVD-style; then a mono track
        // DVD: AC-3 in attribute entry 0, MPEG audio in entry 1 = stream 0xC0.
        {"dvd/VIDEO_TS/VTS_01_0.IFO", ZV_DVD_MP2},
        {"dvd/VIDEO_TS/VIDEO_TS.IFO", ZV_DVD_MP2},
        // The shipped sample.
        {"../../../samples/clip.mpg", true, 1, 48000, 2, 192, 1, 0, 1, 0, 1, 0},
    };
    return table;
}

// The ten audio values of a report, whatever carries them (the fixture
// table, the parser's record, the host's settings, a reader's report), as one
// record that compares whole; a failed comparison prints both, field by field.
struct audio_values {
    int type, rate, layer, bitrate, mode, extension, protection, copyright, original, emphasis;
    bool operator==(const audio_values&) const = default;
};

inline void PrintTo(const audio_values& v, std::ostream* os) {
    *os << "{type " << v.type << ", rate " << v.rate << ", layer " << v.layer << ", bitrate "
        << v.bitrate << ", mode " << v.mode << ", extension " << v.extension << ", protection "
        << v.protection << ", copyright " << v.copyright << ", original " << v.original
        << ", emphasis " << v.emphasis << "}";
}

inline audio_values valuesOf(const expected_audio& e) {
    return {e.type,      e.rate,       e.layer,     e.bitrate,  e.mode,
            e.extension, e.protection, e.copyright, e.original, e.emphasis};
}

inline audio_values valuesOf(const stream_info& i) {
    return {i.audio_type,     i.audio_frequency, i.audio_layer,      i.audio_bitrate,
            i.audio_mode,     i.audio_extension, i.audio_protection, i.audio_copyright,
            i.audio_original, i.audio_emphasis};
}

// A test name from the fixture's file name.
template <class Info>
std::string fixtureTestName(const Info& info) {
    std::string name = std::filesystem::path(info.param.file).filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

inline std::filesystem::path fixturePath(const char* file) {
    return std::filesystem::path(ZV_FIXTURES_DIR) / file;
}

// The framework as built, loaded once per process.
inline const parser_api& parser() {
    static const parser_api api = openStreamParser(ZV_STREAMREAD_LIBRARY);
    return api;
}

// One import as the module does it: zero-filled heap record, init, path, get.
struct import_result {
    int32_t rc = -1;
    std::unique_ptr<stream_info> info;
    uint64_t bytes_read = 0;
};

inline import_result importFile(const std::string& path) {
    import_result r;
    r.info = std::make_unique<stream_info>();
    parser().init(r.info.get());
    r.info->path = path.c_str();
    r.rc = parser().get(r.info.get());
    r.bytes_read = streamReadBytesRead(r.info.get());
    return r;
}

// Deterministic pseudo-random numbers for damaging files.
struct xorshift {
    uint64_t state;
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
};

} // namespace zv::test

#endif // ZV_TESTS_STREAMREAD_SUPPORT_H

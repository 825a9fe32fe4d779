// The PES stream ids that the program stream, transport stream, DVD and
// libav readers tell MPEG audio by, and the big-endian 16-bit field that
// every one of those formats is made of.
#ifndef ZV_STREAMREAD_PES_IDS_H
#define ZV_STREAMREAD_PES_IDS_H

#include <cstdint>

namespace zv::streamread {

// MPEG audio streams 0 to 31.
inline constexpr uint8_t kPesFirstAudioId = 0xC0;
inline constexpr uint8_t kPesLastAudioId = 0xDF;
// Private stream 1: AC-3 and subtitles on a DVD, Layer I from some muxers.
inline constexpr uint8_t kPesPrivateStream1 = 0xBD;

inline bool isPesAudioId(unsigned id) {
    return id >= kPesFirstAudioId && id <= kPesLastAudioId;
}

inline uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

} // namespace zv::streamread

#endif // ZV_STREAMREAD_PES_IDS_H

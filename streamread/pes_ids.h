// The PES stream ids that the program stream, transport stream and DVD
// readers tell MPEG audio by.
#ifndef ZV_STREAMREAD_PES_IDS_H
#define ZV_STREAMREAD_PES_IDS_H

#include "streamread/big_endian.h"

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

} // namespace zv::streamread

#endif // ZV_STREAMREAD_PES_IDS_H

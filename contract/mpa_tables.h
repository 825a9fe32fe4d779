/* The MPEG-1/2 audio tables that a frame header's indices refer to: bitrates
 * by version, layer and index, sample rates by version and index, and the
 * bitrates that MPEG-1 Layer II allows for one channel and for two. One copy
 * for the parser, which decodes headers with them, and for mpa-config, which
 * checks settings against them. In C++ the names lie in namespace zv.
 */
#ifndef ZV_MPA_TABLES_H
#define ZV_MPA_TABLES_H

#include <stdbool.h>

#include "contract/contract.h"

#ifdef __cplusplus
namespace zv {
#endif

/* Bitrate indices 0 (free format) to 14; index 15 is invalid. */
enum { kMpaBitrateIndices = 15 };

/* kbit/s by [mpeg1 ? 0 : 1][layer - 1][index]; index 0 is free format. */
ZV_CONTRACT_TABLE int kMpaBitrates[2][3][kMpaBitrateIndices] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};

/* The slowest free-format stream the parser looks for, in kbit/s: the
 * lowest indexed rate of any row. mpa-config holds a free-format rate to
 * the same floor, since no slower one is ever reported. */
enum { kMpaFreeFormatLowestKbps = 8 };

/* Hz by the header's version bits (0 MPEG-2.5, 1 reserved, 2 MPEG-2,
 * 3 MPEG-1) and sample rate index; index 3 is reserved. */
ZV_CONTRACT_TABLE int kMpaSampleRates[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

/* MPEG-1 Layer II allows its bitrates (by index) only for some channel
 * counts: the highest not in mono, the lowest not with two channels. */
ZV_CONTRACT_TABLE bool kMpeg1Layer2Mono[kMpaBitrateIndices] = {
    true, true, true, true, true, true, true, true, true, true, true, false, false, false, false};
ZV_CONTRACT_TABLE bool kMpeg1Layer2TwoChannels[kMpaBitrateIndices] = {
    true, false, false, false, true, false, true, true, true, true, true, true, true, true, true};

#ifdef __cplusplus
} // namespace zv
#endif

#endif /* ZV_MPA_TABLES_H */

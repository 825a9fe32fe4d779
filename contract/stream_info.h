/* The record that the configuration module and a stream-parser framework
 * exchange for one media file.
 *
 * The module zero-fills the record, calls the parser's streamReadInfoInit,
 * stores the file's path at offset 0 and calls streamReadGetInfo. The parser
 * reports the first MPEG-1/2 audio stream in the fields below and sets both
 * stream_valid and audio_valid non-zero when it did; every byte of the
 * parser_* areas is the parser's own. This header is C and C++ compatible.
 */
#ifndef ZV_STREAM_INFO_H
#define ZV_STREAM_INFO_H

#include <stddef.h>
#include <stdint.h>

#include "contract/contract.h"

#ifdef __cplusplus
extern "C" {
#endif

#define STREAM_INFO_SIZE 77400

typedef struct stream_info {
    const char* path; /* 0: the media file's path */
    uint8_t parser_0[128 - sizeof(const char*)];
    int32_t stream_valid; /* 128: non-zero on a valid report */
    uint8_t parser_1[8];
    int32_t audio_frequency; /* 140: Hz */
    uint8_t parser_2[12];
    int32_t audio_mode; /* 156: 0 stereo .. 3 mono */
    uint8_t parser_3[3260 - 160];
    int32_t audio_layer;      /* 3260: 1, 2 or 3 */
    int32_t audio_protection; /* 3264: header bit, 0 = CRC present */
    int32_t audio_bitrate;    /* 3268: kbit/s */
    uint8_t parser_4[8];
    int32_t audio_extension; /* 3280: mode extension */
    uint8_t parser_5[4];
    int32_t audio_copyright; /* 3288 */
    int32_t audio_original;  /* 3292 */
    int32_t audio_emphasis;  /* 3296 */
    uint8_t parser_6[4];
    int32_t audio_type; /* 3304: 1 MPEG-1, 2 MPEG-2 */
    uint8_t parser_7[12];
    int32_t audio_valid; /* 3320: non-zero on a valid report */
    uint8_t parser_8[STREAM_INFO_SIZE - 3324];
} stream_info;

/* The parser framework's two entry points, looked up by these names. */
typedef int32_t (*stream_read_info_init_fn)(stream_info* info);
typedef int32_t (*stream_read_get_info_fn)(stream_info* info);

#define STREAM_READ_INFO_INIT "streamReadInfoInit"
#define STREAM_READ_GET_INFO "streamReadGetInfo"

/* The parser frameworks' names, in the order in which the module looks for
 * them: <name>.framework, each in every folder before the next name. The
 * build names its own parser framework after STREAM_PARSER_STREAMREAD. */
#define STREAM_PARSER_MULTIREAD "zv_multiread"
#define STREAM_PARSER_STREAMREAD "zv_streamread"

#ifdef __cplusplus
} /* extern "C" */
#endif

ZV_CONTRACT_STATIC_ASSERT(sizeof(stream_info) == STREAM_INFO_SIZE, "stream_info size");
ZV_CONTRACT_STATIC_ASSERT(offsetof(stream_info, stream_valid) == 128, "offset 128");
ZV_CONTRACT_STATIC_ASSERT(offsetof(stream_info, audio_frequency) == 140, "offset 140");
ZV_CONTRACT_STATIC_ASSERT(offsetof(stream_info, audio_mode) == 156, "offset 156");
ZV_CONTRACT_STATIC_ASSERT(offsetof(stream_info, audio_layer) == 3260, "offset 3260");
ZV_CONTRACT_STATIC_ASSERT(offsetof(stream_info, audio_protection) == 3264, "offset 3264");
ZV_CONTRACT_STATIC_ASSERT(offsetof(stream_info, audio_bitrate) == 3268, "offset 3268");
ZV_CONTRACT_STATIC_ASSERT(offsetof(stream_info, audio_extension) == 3280, "offset 3280");
ZV_CONTRACT_STATIC_ASSERT(offsetof(stream_info, audio_copyright) == 3288, "offset 3288");
ZV_CONTRACT_STATIC_ASSERT(offsetof(stream_info, audio_original) == 3292, "offset 3292");
ZV_CONTRACT_STATIC_ASSERT(offsetof(stream_info, audio_emphasis) == 3296, "offset 3296");
ZV_CONTRACT_STATIC_ASSERT(offsetof(stream_info, audio_type) == 3304, "offset 3304");
ZV_CONTRACT_STATIC_ASSERT(offsetof(stream_info, audio_valid) == 3320, "offset 3320");

#endif /* ZV_STREAM_INFO_H */

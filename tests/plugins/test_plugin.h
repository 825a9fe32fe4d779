/* Values shared by the test stream-parser plugins and the tests that use them.
 *
 * A plugin reads its report from the media file named at offset 0: one
 * "key=value" per line, where key is a field name of stream_info (such as
 * audio_bitrate or stream_valid), a decimal byte offset (a multiple of 4, at
 * least 8), or "result" (streamReadGetInfo's return value). A value is a
 * number (strtol, base 0) or the word "id", which stands for the plugin's own
 * id below. Lines it does not understand are ignored. Fields not named keep
 * the defaults below; a file that cannot be opened gives result 1.
 */
#ifndef ZV_TEST_PLUGIN_H
#define ZV_TEST_PLUGIN_H

#include <stdint.h>

#define ZV_PLUGIN_ID_STREAMREAD 1  /* every zv_streamread.framework */
#define ZV_PLUGIN_ID_MULTIREAD 2   /* every zv_multiread.framework */
#define ZV_PLUGIN_ID_DEPENDENCY 99 /* the library that some plugins depend on */

#define ZV_PLUGIN_DEFAULT_FREQUENCY 48000
#define ZV_PLUGIN_DEFAULT_MODE 0
#define ZV_PLUGIN_DEFAULT_LAYER 2
#define ZV_PLUGIN_DEFAULT_PROTECTION 1
#define ZV_PLUGIN_DEFAULT_BITRATE 192
#define ZV_PLUGIN_DEFAULT_TYPE 1

/* audio_bitrate as reported by the checker variant. */
#define ZV_CHECKER_PASSED 7001
#define ZV_CHECKER_FAILED 7002

/* The checker also reports the address it found at offset 0, its low 32 bits
 * as audio_copyright and its high 32 bits as audio_original, so that a test
 * can tell the caller's own path text from a copy. */
#define ZV_CHECKER_PATH_ADDRESS(copyright, original)                                               \
    (((uint64_t)(uint32_t)(original) << 32) | (uint64_t)(uint32_t)(copyright))

#endif /* ZV_TEST_PLUGIN_H */

/* The host's view of the MPEG-1/2 audio encoder configuration module.
 *
 * A host loads the module at run time, looks up MPAConfigGetAPIExt and asks
 * it for an operation by selector. Every operation returns 0 for success and
 * 1 for failure. This header is C and C++ compatible and is all a host needs.
 */
#ifndef ZV_MPA_CONFIG_H
#define ZV_MPA_CONFIG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Selectors for MPAConfigGetAPIExt. */
#define MPA_CONFIG_GET_INFO 1
#define MPA_CONFIG_LOAD 0x2001
#define MPA_CONFIG_SAVE 0x2002

/* Items of the information query. Texts are written without a terminating
 * NUL: give a cleared buffer one byte longer than the length to get one. */
#define MPA_CONFIG_INFO_NAME 1     /* module name, 55 bytes */
#define MPA_CONFIG_INFO_WORD_0 2   /* the 32-bit integer 0 */
#define MPA_CONFIG_INFO_WORD_1 3   /* the 32-bit integer 1 */
#define MPA_CONFIG_INFO_VERSION 4  /* "9.0.0.36829", 11 bytes */
#define MPA_CONFIG_INFO_PLATFORM 5 /* "ZVPLATFORM_IA32", 15 bytes */

#define MPA_CONFIG_INFO_NAME_LENGTH 55
#define MPA_CONFIG_INFO_VERSION_LENGTH 11
#define MPA_CONFIG_INFO_PLATFORM_LENGTH 15

/* The host's settings record. The module reads and writes only the eleven
 * named fields, each a signed 32-bit integer at a fixed offset; every other
 * byte, and anything the host keeps after audio_frequency, is the host's.
 *
 * Codes as a media import reports them:
 *   audio_type        1 MPEG-1, 2 MPEG-2 (low sample rates)
 *   audio_frequency   sample rate in Hz
 *   audio_mode        0 stereo, 1 joint stereo, 2 dual channel, 3 mono
 *   audio_layer       1, 2 or 3
 *   psych_model       2
 *   audio_bitrate     kbit/s
 *   emphasis          0 none, 1 50/15 us, 2 reserved, 3 CCITT J.17
 *   extension         mode extension of joint stereo frames (0..3)
 *   error_protection  1 when the frames carry a CRC
 *   copyright, original  the frame header's bits
 */
typedef struct mpa_settings {
    int32_t audio_mode;       /* offset 0 */
    int32_t audio_layer;      /* offset 4 */
    int32_t psych_model;      /* offset 8 */
    int32_t audio_bitrate;    /* offset 12 */
    int32_t emphasis;         /* offset 16 */
    int32_t extension;        /* offset 20 */
    int32_t error_protection; /* offset 24 */
    int32_t copyright;        /* offset 28 */
    int32_t original;         /* offset 32 */
    uint8_t host_data[4060];  /* offsets 36 to 4095, never touched */
    int32_t audio_type;       /* offset 4096 */
    int32_t audio_frequency;  /* offset 4100 */
} mpa_settings;

/* The section of a configuration file that holds the settings. */
#define MPA_SETTINGS_SECTION "MPA Settings"

/* The eleven settings, each named by its configuration key and field, in the
 * order in which a save appends them to a new section: X(name) for each. */
#define MPA_SETTINGS_FIELDS(X)                                                                     \
    X(audio_type)                                                                                  \
    X(audio_frequency)                                                                             \
    X(audio_mode)                                                                                  \
    X(audio_layer)                                                                                 \
    X(psych_model)                                                                                 \
    X(audio_bitrate)                                                                               \
    X(emphasis)                                                                                    \
    X(extension)                                                                                   \
    X(error_protection)                                                                            \
    X(copyright)                                                                                   \
    X(original)

/* The extensions that load and save accept, compared without regard to case
 * with the text from the path's last '.' on: configuration files are loaded
 * and saved, media files only loaded. X(text) for each. */
/* clang-format off */
#define MPA_CONFIG_EXTENSIONS(X) X(".cfg") X(".ini")
#define MPA_MEDIA_EXTENSIONS(X) \
    X(".m2p") X(".m2t") X(".m4p") X(".mp2") X(".mp4") X(".mpa") \
    X(".mpeg") X(".mpg") X(".mxf") X(".trp") X(".ts") X(".ifo")
/* clang-format on */

/* A generic operation pointer; cast it to the type of its selector. */
typedef void (*mpa_config_proc)(void);

typedef mpa_config_proc (*mpa_config_get_api_fn)(int32_t selector);
typedef int32_t (*mpa_config_get_info_fn)(uint32_t item, void* out);
typedef int32_t (*mpa_config_load_fn)(mpa_settings* settings, const char* path);
typedef int32_t (*mpa_config_save_fn)(mpa_settings* settings, const char* path);

/* The module's one exported function. */
mpa_config_proc MPAConfigGetAPIExt(int32_t selector);

#ifdef __cplusplus
} /* extern "C" */
#endif

#if defined(__cplusplus)
#define ZV_MPA_STATIC_ASSERT static_assert
#else
#define ZV_MPA_STATIC_ASSERT _Static_assert
#endif
ZV_MPA_STATIC_ASSERT(offsetof(mpa_settings, audio_mode) == 0, "audio_mode offset");
ZV_MPA_STATIC_ASSERT(offsetof(mpa_settings, audio_layer) == 4, "audio_layer offset");
ZV_MPA_STATIC_ASSERT(offsetof(mpa_settings, psych_model) == 8, "psych_model offset");
ZV_MPA_STATIC_ASSERT(offsetof(mpa_settings, audio_bitrate) == 12, "audio_bitrate offset");
ZV_MPA_STATIC_ASSERT(offsetof(mpa_settings, emphasis) == 16, "emphasis offset");
ZV_MPA_STATIC_ASSERT(offsetof(mpa_settings, extension) == 20, "extension offset");
ZV_MPA_STATIC_ASSERT(offsetof(mpa_settings, error_protection) == 24, "error_protection offset");
ZV_MPA_STATIC_ASSERT(offsetof(mpa_settings, copyright) == 28, "copyright offset");
ZV_MPA_STATIC_ASSERT(offsetof(mpa_settings, original) == 32, "original offset");
ZV_MPA_STATIC_ASSERT(offsetof(mpa_settings, audio_type) == 4096, "audio_type offset");
ZV_MPA_STATIC_ASSERT(offsetof(mpa_settings, audio_frequency) == 4100, "audio_frequency offset");
ZV_MPA_STATIC_ASSERT(sizeof(mpa_settings) == 4104, "mpa_settings size");

#endif /* ZV_MPA_CONFIG_H */

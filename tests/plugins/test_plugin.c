/* A stream-parser plugin for tests: reports what its media file tells it to.
 *
 * Compile definitions choose the variant (see CMakeLists.txt); the report's
 * format is described in test_plugin.h. The plugin keeps no state of its own:
 * what the checker learns in streamReadInfoInit it stores in the record's
 * parser area.
 */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "contract/stream_info.h"
#include "tests/plugins/test_plugin.h"

#define ZV_EXPORT __attribute__((visibility("default")))

/* Where the checker notes what streamReadInfoInit saw. */
#define CHECKER_MARK_OFFSET offsetof(stream_info, parser_8)
#define CHECKER_SAW_ZEROS 0x5a56434b

static const struct {
    const char* name;
    size_t offset;
} fields[] = {
    {"stream_valid", offsetof(stream_info, stream_valid)},
    {"audio_frequency", offsetof(stream_info, audio_frequency)},
    {"audio_mode", offsetof(stream_info, audio_mode)},
    {"audio_layer", offsetof(stream_info, audio_layer)},
    {"audio_protection", offsetof(stream_info, audio_protection)},
    {"audio_bitrate", offsetof(stream_info, audio_bitrate)},
    {"audio_extension", offsetof(stream_info, audio_extension)},
    {"audio_copyright", offsetof(stream_info, audio_copyright)},
    {"audio_original", offsetof(stream_info, audio_original)},
    {"audio_emphasis", offsetof(stream_info, audio_emphasis)},
    {"audio_type", offsetof(stream_info, audio_type)},
    {"audio_valid", offsetof(stream_info, audio_valid)},
};

static int32_t* word_at(stream_info* info, size_t offset) {
    return (int32_t*)((unsigned char*)info + offset);
}

static void set_defaults(stream_info* info) {
    info->stream_valid = 1;
    info->audio_valid = 1;
    info->audio_frequency = ZV_PLUGIN_DEFAULT_FREQUENCY;
    info->audio_mode = ZV_PLUGIN_DEFAULT_MODE;
    info->audio_layer = ZV_PLUGIN_DEFAULT_LAYER;
    info->audio_protection = ZV_PLUGIN_DEFAULT_PROTECTION;
    info->audio_bitrate = ZV_PLUGIN_DEFAULT_BITRATE;
    info->audio_type = ZV_PLUGIN_DEFAULT_TYPE;
}

/* The byte offset that a key names, or 0 for none. */
static size_t key_offset(const char* key) {
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i)
        if (strcmp(key, fields[i].name) == 0) return fields[i].offset;
    char* end;
    unsigned long offset = strtoul(key, &end, 10);
    if (*end != '\0' || offset < 8 || offset % 4 != 0 || offset > STREAM_INFO_SIZE - 4) return 0;
    return (size_t)offset;
}

static void apply_line(stream_info* info, char* line, int32_t* result) {
    line[strcspn(line, "\r\n")] = '\0';
    char* eq = strchr(line, '=');
    if (eq == NULL) return;
    *eq = '\0';
    const char* text = eq + 1;
    int32_t value = strcmp(text, "id") == 0 ? ZV_PLUGIN_ID : (int32_t)strtol(text, NULL, 0);
    if (strcmp(line, "result") == 0) {
        *result = value;
        return;
    }
    size_t offset = key_offset(line);
    if (offset != 0) *word_at(info, offset) = value;
}

__attribute__((unused)) static int32_t read_report(stream_info* info) {
    if (info->path == NULL) return 1;
    FILE* file = fopen(info->path, "r");
    if (file == NULL) return 1;
    set_defaults(info);
    int32_t result = 0;
    char line[512];
    while (fgets(line, sizeof line, file) != NULL)
        apply_line(info, line, &result);
    fclose(file);
    return result;
}

#ifndef ZV_PLUGIN_NO_INFO_INIT
ZV_EXPORT int32_t streamReadInfoInit(stream_info* info) {
#ifdef ZV_PLUGIN_CHECKER
    const unsigned char* bytes = (const unsigned char*)info;
    int all_zero = 1;
    for (size_t i = 0; i < sizeof *info; ++i)
        if (bytes[i] != 0) all_zero = 0;
    *word_at(info, CHECKER_MARK_OFFSET) = all_zero ? CHECKER_SAW_ZEROS : 0;
#else
    (void)info;
#endif
    return 0;
}
#endif

#ifndef ZV_PLUGIN_NO_GET_INFO
ZV_EXPORT int32_t streamReadGetInfo(stream_info* info) {
#ifdef ZV_PLUGIN_CHECKER
    int saw_zeros = *word_at(info, CHECKER_MARK_OFFSET) == CHECKER_SAW_ZEROS;
    int32_t result = read_report(info); /* fails unless the path names a readable file */
    if (result == 0) {
        info->audio_bitrate =
            saw_zeros && info->path != NULL ? ZV_CHECKER_PASSED : ZV_CHECKER_FAILED;
        uint64_t address = (uint64_t)(uintptr_t)info->path;
        info->audio_copyright = (int32_t)(uint32_t)address;
        info->audio_original = (int32_t)(uint32_t)(address >> 32);
    }
    return result;
#else
    int32_t result = read_report(info);
#if defined(ZV_PLUGIN_ZERO_128)
    info->stream_valid = 0;
#elif defined(ZV_PLUGIN_ZERO_3320)
    info->audio_valid = 0;
#elif defined(ZV_PLUGIN_REPORT_FAILS)
    if (result == 0) result = 5;
#endif
    return result;
#endif
}
#endif

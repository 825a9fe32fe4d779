// Filling the host's settings from a stream-parser framework's report.
//
// Each import loads the parser afresh, hands it a zero-filled stream_info
// with the media file's path and copies eleven values when the report is
// valid. The loader is destroyed on every path; the settings are written
// only on success.
#include "streaminfo/stream_import.h"

#include <cstdlib>
#include <memory>

#include "streaminfo/stream_parser.h"

namespace {

template <typename Fn>
Fn symbolAs(framework_loader* loader, const char* name) {
    return reinterpret_cast<Fn>(frameworkGetSymbol(loader, name));
}

struct parser_closer {
    stream_parser* parser;
    ~parser_closer() { frameworkDestroy(&parser->loader); }
};

bool reportIsValid(int32_t result, const stream_info& info) {
    return result == 0 && info.stream_valid != 0 && info.audio_valid != 0;
}

void copyReport(const stream_info& info, mpa_settings& settings) {
    settings.audio_type = info.audio_type;
    settings.audio_frequency = info.audio_frequency;
    settings.audio_layer = info.audio_layer;
    settings.audio_mode = info.audio_mode;
    settings.emphasis = info.audio_emphasis;
    settings.audio_bitrate = info.audio_bitrate;
    settings.extension = info.audio_extension;
    settings.copyright = info.audio_copyright;
    settings.original = info.audio_original;
    // The header bit is 0 when the frames carry a CRC.
    settings.error_protection = info.audio_protection == 0 ? 1 : 0;
    settings.psych_model = 2;
}

} // namespace

void streamParserOpen(stream_parser* parser) {
    if (parser == nullptr) return;
    frameworkDestroy(&parser->loader);
    parser->loader = static_cast<framework_loader*>(std::calloc(1, sizeof(framework_loader)));
    if (parser->loader == nullptr) return;
    frameworkInit(parser->loader);
    for (const char* name : STREAM_PARSER_NAMES) {
        if (frameworkLoad(parser->loader, name, nullptr) != 1) continue;
        parser->info_init =
            symbolAs<stream_read_info_init_fn>(parser->loader, STREAM_READ_INFO_INIT);
        parser->get_info = symbolAs<stream_read_get_info_fn>(parser->loader, STREAM_READ_GET_INFO);
        return;
    }
}

namespace {

// The import once the arguments are known to be there; may throw when the
// platform layer runs out of memory.
int32_t importFrom(const char* path, mpa_settings& settings) {
    // On the heap: the record is large and a host thread's stack may be small.
    std::unique_ptr<stream_info, decltype(&std::free)> info(
        static_cast<stream_info*>(std::calloc(1, sizeof(stream_info))), std::free);
    if (!info) return 1;
    stream_parser parser{nullptr, nullptr, nullptr};
    parser_closer closer{&parser};
    streamParserOpen(&parser);
    if (parser.info_init == nullptr || parser.get_info == nullptr) return 1;
    parser.info_init(info.get());
    info->path = path;
    int32_t result = parser.get_info(info.get());
    if (!reportIsValid(result, *info)) return 1;
    copyReport(*info, settings);
    return 0;
}

} // namespace

int32_t streamInfoImport(mpa_settings* settings, const char* path) {
    if (settings == nullptr || path == nullptr) return 1;
    // The platform layer allocates as it goes; running out of memory there
    // fails the import (the loader is destroyed while unwinding) and never
    // lets an exception out to the host.
    try {
        return importFrom(path, *settings);
    } catch (...) {
        return 1;
    }
}

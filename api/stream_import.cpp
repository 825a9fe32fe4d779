// Filling the host's settings from a stream-parser framework's report.
//
// Each import loads the parser afresh, hands it a zero-filled stream_info
// with the media file's path and copies eleven values when the report is
// valid. The loader is destroyed on every path; the settings are written
// only on success.
#include "api/stream_import.h"

#include <cstdlib>
#include <memory>

#include "contract/stream_outcome.h"
#include "platform/paths.h"
#include "streaminfo/stream_parser.h"

namespace {

struct parser_closer {
    stream_parser* parser;
    ~parser_closer() { frameworkDestroy(&parser->loader); }
};

bool reportIsValid(int32_t result, const stream_info& info) {
    return result == 0 && info.stream_valid != 0 && info.audio_valid != 0;
}

constexpr mpa_status_record kNoAudio{MPA_CONFIG_STATUS_NO_AUDIO, 0, nullptr};

// Why a parser that ran on `path` gave no valid report, from the outcome
// that our own parser leaves in its bytes of the record.
mpa_status_record parserFailure(const stream_info& info, const char* path) {
    int32_t code = 0;
    int32_t error_number = 0;
    if (!streamReadOutcome(&info, &code, &error_number)) return kNoAudio;
    switch (code) {
    case STREAM_READ_OPEN_FAILED:
    case STREAM_READ_READ_FAILED:
        return {MPA_CONFIG_STATUS_UNREADABLE, error_number, nullptr};
    case STREAM_READ_NOT_REGULAR:
        return {MPA_CONFIG_STATUS_UNREADABLE, 0,
                zv::platform::isDirectory(path) ? kFolderReason
                                                : "could not be read: not a regular file"};
    case STREAM_READ_MPEG25:
        return {MPA_CONFIG_STATUS_MPEG25, 0, nullptr};
    case STREAM_READ_FORMAT_UNSUPPORTED:
        return {MPA_CONFIG_STATUS_FORMAT_UNSUPPORTED, error_number, nullptr};
    case STREAM_READ_UNKNOWN_EXTENSION:
        return {MPA_CONFIG_STATUS_EXTENSION, 0, "not a kind of media file the stream parser reads"};
    case STREAM_READ_NO_MEMORY:
        return {MPA_CONFIG_STATUS_NO_MEMORY, 0, nullptr};
    default:
        return kNoAudio;
    }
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

// The import once the arguments are known to be there; may throw when the
// platform layer runs out of memory.
mpa_status_record importFrom(const char* path, mpa_settings& settings) {
    // On the heap: the record is large and a host thread's stack may be small.
    std::unique_ptr<stream_info, decltype(&std::free)> info(
        static_cast<stream_info*>(std::calloc(1, sizeof(stream_info))), std::free);
    if (!info) return kStatusNoMemory;
    stream_parser parser{nullptr, nullptr, nullptr};
    parser_closer closer{&parser};
    framework_search search{};
    streamParserOpenWith(&parser, search);
    if (parser.loader == nullptr) return kStatusNoMemory;
    if (parser.loader->loaded == 0 && search.passed_unsafe > 0)
        return {MPA_CONFIG_STATUS_NO_PARSER, 0,
                "no stream parser found; one was passed over because someone other than root and "
                "this program's user owns or can change it or a folder on its path"};
    if (parser.loader->loaded == 0) return {MPA_CONFIG_STATUS_NO_PARSER, 0, nullptr};
    if (parser.info_init == nullptr || parser.get_info == nullptr)
        return {MPA_CONFIG_STATUS_NO_PARSER, 0,
                "the stream parser found lacks streamReadInfoInit or streamReadGetInfo"};
    parser.info_init(info.get());
    info->path = path;
    int32_t result = parser.get_info(info.get());
    if (!reportIsValid(result, *info)) return parserFailure(*info, path);
    copyReport(*info, settings);
    return kStatusSuccess;
}

} // namespace

int32_t streamInfoImport(mpa_settings* settings, const char* path, mpa_status_record* outcome) {
    mpa_status_record status{MPA_CONFIG_STATUS_BAD_ARGUMENT, 0, nullptr};
    if (settings != nullptr && path != nullptr) {
        // The platform layer allocates as it goes; running out of memory there
        // fails the import (the loader is destroyed while unwinding) and never
        // lets an exception out to the host.
        try {
            status = importFrom(path, *settings);
        } catch (...) {
            status = kStatusNoMemory;
        }
    }
    if (outcome != nullptr) *outcome = status;
    return status.code == MPA_CONFIG_STATUS_OK ? 0 : 1;
}

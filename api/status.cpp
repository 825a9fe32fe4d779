// The one record the module keeps: per thread, so that calls on different
// threads never see each other's outcome and need no lock. The reason is
// composed only when a host asks for it.
#include "api/status.h"

#include <cstdio>
#include <cstring>

#include "contract/stream_info.h"

namespace {

// Trivially constructed and destroyed: a host thread pays nothing for it
// until it loads or saves, and nothing runs when it ends.
thread_local mpa_status_record t_last{MPA_CONFIG_STATUS_OK, 0,
                                      "no load or save has run on this thread yet"};

const char* usualReason(int32_t code) {
    switch (code) {
    case MPA_CONFIG_STATUS_OK:
        return "success";
    case MPA_CONFIG_STATUS_BAD_ARGUMENT:
        return "no settings record or no path given";
    case MPA_CONFIG_STATUS_EXTENSION:
        return "unsupported extension";
    case MPA_CONFIG_STATUS_UNREADABLE:
        return "could not be read";
    case MPA_CONFIG_STATUS_INCOMPLETE:
        return "could not be read whole, so it was not rewritten";
    case MPA_CONFIG_STATUS_NO_SETTINGS:
        return "holds no settings (a configuration file of one line at most)";
    case MPA_CONFIG_STATUS_UNWRITABLE:
        return "could not be written; it was left as it was";
    case MPA_CONFIG_STATUS_CHANGED:
        return "was changed by another program during the save; not written";
    case MPA_CONFIG_STATUS_NO_PARSER:
        return "no stream parser found (" STREAM_PARSER_MULTIREAD " or " STREAM_PARSER_STREAMREAD
               ")";
    case MPA_CONFIG_STATUS_NO_AUDIO:
        return "the stream parser found no MPEG-1/2 audio stream";
    case MPA_CONFIG_STATUS_MPEG25:
        return "the audio stream is MPEG-2.5, which is not MPEG-1/2 audio";
    case MPA_CONFIG_STATUS_FORMAT_UNSUPPORTED:
        return "container format not supported by this parser install";
    case MPA_CONFIG_STATUS_NO_MEMORY:
        return "out of memory";
    default:
        return "failed";
    }
}

// strerror_r comes in two shapes; the GNU one may return a static text
// instead of filling the buffer.
[[maybe_unused]] const char* errorText(int result, const char* buffer) {
    return result == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* errorText(const char* result, const char*) {
    return result;
}

} // namespace

int32_t mpaStatusKeep(const mpa_status_record& status) {
    t_last = status;
    return status.code == MPA_CONFIG_STATUS_OK ? 0 : 1;
}

extern "C" int32_t mpaConfigStatus(char* text, int32_t size) {
    const mpa_status_record status = t_last;
    if (text == nullptr || size <= 0) return status.code;
    const char* reason = status.reason != nullptr ? status.reason : usualReason(status.code);
    char buffer[256];
    if (status.error_number != 0) {
        const char* system =
            errorText(strerror_r(status.error_number, buffer, sizeof buffer), buffer);
        std::snprintf(text, static_cast<size_t>(size), "%s: %s", reason, system);
    } else {
        std::snprintf(text, static_cast<size_t>(size), "%s", reason);
    }
    return status.code;
}

// Every way a stream parser can fail the media import, as one table that the
// in-process import tests and the installed module's tests both run: the
// variant of test parser placed (tests/plugins), what the media file says,
// and the status the host is told.
#pragma once

#include <cstdint>
#include <string>

#include "api/mpa_config.h"

namespace zv::test {

// A report every field of which a working parser would copy, so that only
// the parser's variant makes the import fail.
inline constexpr char kFullReport[] =
    "audio_type=2\naudio_frequency=22050\naudio_mode=3\naudio_layer=1\n"
    "audio_protection=0\naudio_bitrate=999\naudio_extension=3\n"
    "audio_copyright=1\naudio_original=-7\naudio_emphasis=1\n";

struct parser_failure {
    const char* variant; // null: no parser at all
    const char* report;  // null: no media file
    int32_t code;
    const char* reason;
};

inline constexpr char kNoParserReason[] = "no stream parser found (zv_multiread or zv_streamread)";
inline constexpr char kIncompleteReason[] =
    "the stream parser found lacks streamReadInfoInit or streamReadGetInfo";
inline constexpr char kNoAudioReason[] = "the stream parser found no MPEG-1/2 audio stream";

inline constexpr parser_failure kParserFailures[] = {
    {nullptr, kFullReport, MPA_CONFIG_STATUS_NO_PARSER, kNoParserReason},
    // The test parser gives no reason of its own for a file it cannot open.
    {"complete", nullptr, MPA_CONFIG_STATUS_NO_AUDIO, kNoAudioReason},
    {"complete", "result=3\n", MPA_CONFIG_STATUS_NO_AUDIO, kNoAudioReason},
    {"complete", "result=-1\n", MPA_CONFIG_STATUS_NO_AUDIO, kNoAudioReason},
    // A parser that leaves no outcome in the record: its failure is taken for
    // a file without audio.
    {"report-fails", kFullReport, MPA_CONFIG_STATUS_NO_AUDIO, kNoAudioReason},
    {"zero-128", kFullReport, MPA_CONFIG_STATUS_NO_AUDIO, kNoAudioReason},
    {"zero-3320", kFullReport, MPA_CONFIG_STATUS_NO_AUDIO, kNoAudioReason},
    {"no-get-info", kFullReport, MPA_CONFIG_STATUS_NO_PARSER, kIncompleteReason},
    {"no-info-init", kFullReport, MPA_CONFIG_STATUS_NO_PARSER, kIncompleteReason},
    {"complete", "stream_valid=0\n", MPA_CONFIG_STATUS_NO_AUDIO, kNoAudioReason},
    {"complete", "audio_valid=0\n", MPA_CONFIG_STATUS_NO_AUDIO, kNoAudioReason},
    // The parser's own outcome (tag, code, errno at 3336): its memory ran out,
    // or it takes no file of that kind.
    {"complete", "3336=0x5A56524F\n3340=8\nresult=1\n", MPA_CONFIG_STATUS_NO_MEMORY,
     "out of memory"},
    {"complete", "3336=0x5A56524F\n3340=7\nresult=1\n", MPA_CONFIG_STATUS_EXTENSION,
     "not a kind of media file the stream parser reads"},
};

// Names a row for SCOPED_TRACE.
inline std::string describe(const parser_failure& failure) {
    return std::string(failure.variant ? failure.variant : "no parser") + " / " +
           (failure.report ? failure.report : "no file");
}

} // namespace zv::test

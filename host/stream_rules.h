// The settings that no MPEG-1/2 audio stream can have, as mpa-config's check
// and set find them.
#pragma once

#include <string>
#include <vector>

#include "host/settings_keys.h"

namespace zv::host {

struct stream_problem {
    std::string text; // "audio_layer 4: not 1, 2 or 3"
    key_set involves; // the settings whose values together make the fault
};

// Every fault among the settings the file holds. Settings it lacks are not
// checked; where a rule depends on a missing or invalid audio_type or
// audio_layer, any type or layer counts.
std::vector<stream_problem> streamProblems(const file_settings& settings);

// Whether a bitrate of 0 (free format) is what the settings hold.
inline bool isFreeFormat(const file_settings& settings) {
    return settings.has(&mpa_settings::audio_bitrate) && settings.values.audio_bitrate == 0;
}

} // namespace zv::host

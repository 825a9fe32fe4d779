// The configuration files the library's benchmarks measure: the eleven
// settings' keys, and a typical file as the module writes it.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

namespace zv::bench {

inline const char* const settingKeys[] = {"audio_type",  "audio_frequency", "audio_mode",
                                          "audio_layer", "psych_model",     "audio_bitrate",
                                          "emphasis",    "extension",       "error_protection",
                                          "copyright",   "original"};

// A configuration file as the module writes it, with a few comment lines
// and a second section: 30 lines.
inline std::string typicalFile() {
    std::string text =
        "# config file\n# written by the encoder's settings dialog\n\n[MPA Settings]\n";
    for (const char* key : settingKeys)
        text += std::string(key) + std::string(32 - strlen(key), ' ') + "= 1\n";
    text += "# layer II is the default\n\n[Encoder Options]\n";
    for (int i = 0; std::count(text.begin(), text.end(), '\n') < 30; ++i)
        text += "option_" + std::to_string(i) + "                        = value " +
                std::to_string(i) + " # note\n";
    return text;
}

} // namespace zv::bench

// Filling the host's settings from the audio parameters that a stream-parser
// framework reports for a media file.
#pragma once

#include <cstdint>

#include "api/mpa_config.h"

// 0 when all eleven settings were filled from the parser's report; 1 when no
// parser was found, it failed, or it reported no audio. The settings are
// untouched on 1.
int32_t streamInfoImport(mpa_settings* settings, const char* path);

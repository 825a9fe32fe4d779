// Filling the host's settings from the audio parameters that a stream-parser
// framework reports for a media file.
#pragma once

#include <cstdint>

#include "api/mpa_config.h"
#include "api/status.h"

// 0 when all eleven settings were filled from the parser's report; 1 when no
// parser was found, it failed, or it reported no audio. The settings are
// untouched on 1. When `outcome` is given it receives why, as far as the
// parser tells (a parser that leaves no outcome in the record fails with
// MPA_CONFIG_STATUS_NO_AUDIO).
int32_t streamInfoImport(mpa_settings* settings, const char* path,
                         mpa_status_record* outcome = nullptr);

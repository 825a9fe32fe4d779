// The load and save operations that the host obtains by selector.
#pragma once

#include <cstdint>

#include "api/mpa_config.h"

extern "C" {

// Fills the settings from a configuration file (".cfg", ".ini") or a media
// file (by the media import); 0 on success, 1 otherwise.
int32_t mpaConfigLoad(mpa_settings* settings, const char* path);

// The configuration-file branch of mpaConfigLoad, whatever the extension:
// 1 when the file yields a document of one line at most, else 0.
int32_t mpaConfigLoadFile(mpa_settings* settings, const char* path);

// Writes the eleven settings into a configuration file, its other lines in
// their places in the file format's layout; 0 when the file holds them
// afterwards, 1 otherwise (the file is then as it was).
int32_t mpaConfigSave(mpa_settings* settings, const char* path);
}

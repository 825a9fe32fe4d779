// Moving the eleven settings between the host's record and the section
// "MPA Settings" of a configuration document.
#pragma once

#include <cstdint>

#include "api/mpa_config.h"
#include "inifile/ini.h"

// The configuration keys in the order in which they are moved, and so the
// order in which a save appends them to a new section.
struct mpa_settings_key {
    const char* key;
    int32_t mpa_settings::*field;
};
#define ZV_COUNT_KEY(name) +1
inline constexpr int MPA_SETTINGS_KEY_COUNT = 0 MPA_SETTINGS_FIELDS(ZV_COUNT_KEY);
#undef ZV_COUNT_KEY
extern const mpa_settings_key MPA_SETTINGS_KEYS[MPA_SETTINGS_KEY_COUNT];

// Calls iniValueIO once per key with mode "load" or "save" and type "int";
// returns the OR of the eleven results (0 when every access succeeded).
[[nodiscard]] int32_t mpaSettingsIO(const char* mode, ini_node* document, mpa_settings* settings);

// How many of the eleven keys the document holds under "MPA Settings".
[[nodiscard]] int mpaSettingsFound(ini_node* document);

// What a read must keep of a file for mpaSettingsIO's load and
// mpaSettingsFound to find what they would find in the whole document: the
// lines of the eleven keys under "MPA Settings" (iniReadFileFiltered).
extern const ini_read_filter MPA_SETTINGS_READ_FILTER;

// The mapping of the settings record onto the section "MPA Settings".
#include "api/settings_io.h"

const mpa_settings_key MPA_SETTINGS_KEYS[MPA_SETTINGS_KEY_COUNT] = {
    {"audio_type", &mpa_settings::audio_type},
    {"audio_frequency", &mpa_settings::audio_frequency},
    {"audio_mode", &mpa_settings::audio_mode},
    {"audio_layer", &mpa_settings::audio_layer},
    {"psych_model", &mpa_settings::psych_model},
    {"audio_bitrate", &mpa_settings::audio_bitrate},
    {"emphasis", &mpa_settings::emphasis},
    {"extension", &mpa_settings::extension},
    {"error_protection", &mpa_settings::error_protection},
    {"copyright", &mpa_settings::copyright},
    {"original", &mpa_settings::original},
};

int32_t mpaSettingsIO(const char* mode, ini_node* document, mpa_settings* settings) {
    int32_t result = 0;
    // Every key is tried whatever the earlier ones gave.
    for (const mpa_settings_key& entry : MPA_SETTINGS_KEYS) {
        result |= iniValueIO(document, mode, MPA_SETTINGS_SECTION, entry.key, "int",
                             &(settings->*entry.field), nullptr);
    }
    return result;
}

// The mapping of the settings record onto the section "MPA Settings".
#include "api/settings_io.h"

#define ZV_SETTINGS_KEY(name) {#name, &mpa_settings::name},
const mpa_settings_key MPA_SETTINGS_KEYS[MPA_SETTINGS_KEY_COUNT] = {
    MPA_SETTINGS_FIELDS(ZV_SETTINGS_KEY)};
#undef ZV_SETTINGS_KEY

namespace {

#define ZV_KEY_NAME(name) #name,
constexpr const char* kKeyNames[MPA_SETTINGS_KEY_COUNT] = {MPA_SETTINGS_FIELDS(ZV_KEY_NAME)};
#undef ZV_KEY_NAME

} // namespace

const ini_read_filter MPA_SETTINGS_READ_FILTER{MPA_SETTINGS_SECTION, kKeyNames,
                                               MPA_SETTINGS_KEY_COUNT};

int32_t mpaSettingsIO(const char* mode, ini_node* document, mpa_settings* settings) {
    int32_t result = 0;
    // Every key is tried whatever the earlier ones gave.
    for (const mpa_settings_key& entry : MPA_SETTINGS_KEYS) {
        result |= iniValueIO(document, mode, MPA_SETTINGS_SECTION, entry.key, "int",
                             &(settings->*entry.field), nullptr);
    }
    return result;
}

int mpaSettingsFound(ini_node* document) {
    int found = 0;
    for (const mpa_settings_key& entry : MPA_SETTINGS_KEYS)
        found += iniFindValue(document, MPA_SETTINGS_SECTION, entry.key) != nullptr ? 1 : 0;
    return found;
}

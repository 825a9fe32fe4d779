// A C++ host of the configuration module written to the oldest C++ the host
// header supports (C++11): it uses every declaration of the header, so that
// compiling it under each supported version with every warning an error
// shows any part of the header that a version does not accept.
#include <mpa_config.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>

namespace {

struct field_entry {
    const char* key;
    int32_t mpa_settings::*field;
};

#define HEADER_HOST_FIELD(name) {#name, &mpa_settings::name},
const field_entry kFieldEntries[] = {MPA_SETTINGS_FIELDS(HEADER_HOST_FIELD)};
#undef HEADER_HOST_FIELD

static_assert(sizeof kFieldEntries / sizeof kFieldEntries[0] == 11, "eleven settings");
static_assert(MPA_CONFIG_VERSION_MAJOR >= 9 && MPA_CONFIG_VERSION_MINOR >= 0, "version numbers");

struct operations {
    mpa_config_get_info_fn get_info;
    mpa_config_load_fn load;
    mpa_config_save_fn save;
    mpa_config_status_fn status;
};

} // namespace

// Opens the module at `path` and loads `config` into `settings`; the status
// code of the failure, or MPA_CONFIG_STATUS_OK. Kept external so that the
// compiler must take every line of it.
int32_t headerHostLoad(const char* path, const char* config, mpa_settings* settings, char* reason,
                       int32_t reason_size) {
    void* image = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (image == nullptr) return -1;
    auto get_api = reinterpret_cast<mpa_config_get_api_fn>(dlsym(image, "MPAConfigGetAPIExt"));
    if (get_api == nullptr) return -1;
    operations ops = {
        reinterpret_cast<mpa_config_get_info_fn>(get_api(MPA_CONFIG_GET_INFO)),
        reinterpret_cast<mpa_config_load_fn>(get_api(MPA_CONFIG_LOAD)),
        reinterpret_cast<mpa_config_save_fn>(get_api(MPA_CONFIG_SAVE)),
        reinterpret_cast<mpa_config_status_fn>(get_api(MPA_CONFIG_GET_STATUS)),
    };
    char platform[MPA_CONFIG_INFO_PLATFORM_LENGTH + 1] = {};
    if (ops.get_info == nullptr || ops.get_info(MPA_CONFIG_INFO_PLATFORM, platform) != 0) return -1;
    if (std::strlen(platform) != MPA_CONFIG_INFO_PLATFORM_LENGTH) return -1;
    for (const field_entry& entry : kFieldEntries)
        settings->*entry.field = 0;
    if (ops.load(settings, config) != 0) return ops.status(reason, reason_size);
    if (ops.save(settings, config) != 0) return ops.status(reason, reason_size);
    return std::strcmp(MPA_SETTINGS_SECTION, "MPA Settings") == 0 ? MPA_CONFIG_STATUS_OK
                                                                  : MPA_CONFIG_STATUS_NO_MEMORY;
}

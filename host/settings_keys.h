// The eleven settings as mpa-config names them: their keys and fields in the
// order the module writes them, and sets of them as bits in that order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/mpa_config.h"

namespace zv::host {

struct setting_key {
    const char* key;
    int32_t mpa_settings::*field;
};

#define ZV_SETTINGS_KEY(name) {#name, &mpa_settings::name},
inline constexpr setting_key kKeys[] = {MPA_SETTINGS_FIELDS(ZV_SETTINGS_KEY)};
#undef ZV_SETTINGS_KEY
inline constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

// A set of settings: bit i stands for kKeys[i].
using key_set = uint32_t;
static_assert(kKeyCount <= 32);

inline constexpr key_set kAllKeys = (key_set{1} << kKeyCount) - 1;

constexpr key_set keyBit(size_t index) {
    return key_set{1} << index;
}

constexpr key_set keyBit(int32_t mpa_settings::*field) {
    for (size_t i = 0; i < kKeyCount; ++i)
        if (kKeys[i].field == field) return keyBit(i);
    return 0;
}

constexpr const char* keyName(int32_t mpa_settings::*field) {
    for (const setting_key& k : kKeys)
        if (k.field == field) return k.key;
    return "";
}

// Settings read from a file, and which of them the file holds.
struct file_settings {
    mpa_settings values{};
    key_set present = 0;

    bool has(size_t index) const { return (present & keyBit(index)) != 0; }
    bool has(int32_t mpa_settings::*field) const { return (present & keyBit(field)) != 0; }
};

} // namespace zv::host

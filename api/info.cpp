// The information query. Texts go out as their bytes only, without a NUL, and
// nothing beyond them is written.
#include "api/info.h"

#include <cstring>

#include "api/mpa_config.h"

namespace {

constexpr char kVendor[] = "Zelmorivant";
constexpr char kTitle[] = "MPEG-1/2 Audio Encoder Configuration Module";
constexpr char kVersion[] = MPA_CONFIG_VERSION;
constexpr char kPlatform[] = "ZVPLATFORM_IA32";

constexpr size_t kNameScratch = 128;
constexpr size_t kPlatformScratch = 64;

static_assert(sizeof(kVendor) - 1 + 1 + sizeof(kTitle) - 1 == MPA_CONFIG_INFO_NAME_LENGTH);
// The header's item length holds for the version the build gave it.
static_assert(sizeof(kVersion) - 1 == MPA_CONFIG_INFO_VERSION_LENGTH);
static_assert(sizeof(kPlatform) - 1 == MPA_CONFIG_INFO_PLATFORM_LENGTH);

// The name is composed afresh in a cleared scratch buffer on every query.
void writeName(void* out) {
    char scratch[kNameScratch] = {};
    size_t length = sizeof(kVendor) - 1;
    std::memcpy(scratch, kVendor, length);
    scratch[length++] = ' ';
    std::memcpy(scratch + length, kTitle, sizeof(kTitle) - 1);
    std::memcpy(out, scratch, std::strlen(scratch));
}

void writePlatform(void* out) {
    char scratch[kPlatformScratch] = {};
    std::memcpy(scratch, kPlatform, sizeof(kPlatform) - 1);
    std::memcpy(out, scratch, std::strlen(scratch));
}

void writeWord(void* out, int32_t value) {
    std::memcpy(out, &value, sizeof value);
}

} // namespace

extern "C" int32_t mpaConfigGetInfo(uint32_t item, void* out) {
    if (out == nullptr) return 1;
    switch (item) {
    case MPA_CONFIG_INFO_NAME:
        writeName(out);
        return 0;
    case MPA_CONFIG_INFO_WORD_0:
        writeWord(out, 0);
        return 0;
    case MPA_CONFIG_INFO_WORD_1:
        writeWord(out, 1);
        return 0;
    case MPA_CONFIG_INFO_VERSION:
        std::memcpy(out, kVersion, sizeof(kVersion) - 1);
        return 0;
    case MPA_CONFIG_INFO_PLATFORM:
        writePlatform(out);
        return 0;
    default:
        return 1;
    }
}

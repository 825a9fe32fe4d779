// The extension rules of load and save.
#include "api/file_kind.h"

#include "api/mpa_config.h"

#include <cstring>
#include <strings.h>

namespace {

#define ZV_EXTENSION(text) text,
constexpr const char* kConfigExtensions[] = {MPA_CONFIG_EXTENSIONS(ZV_EXTENSION)};
constexpr const char* kMediaExtensions[] = {MPA_MEDIA_EXTENSIONS(ZV_EXTENSION)};
#undef ZV_EXTENSION

template <size_t N>
bool listed(const char* extension, const char* const (&list)[N]) {
    for (const char* candidate : list) {
        if (strcasecmp(extension, candidate) == 0) return true;
    }
    return false;
}

} // namespace

mpa_file_kind mpaFileKind(const char* path) {
    const char* extension = std::strrchr(path, '.');
    if (extension == nullptr) return mpa_file_kind::unsupported;
    if (listed(extension, kConfigExtensions)) return mpa_file_kind::config;
    if (listed(extension, kMediaExtensions)) return mpa_file_kind::media;
    return mpa_file_kind::unsupported;
}

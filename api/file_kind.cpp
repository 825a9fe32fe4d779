// The extension rules of load and save.
#include "api/file_kind.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr const char* kConfigExtensions[] = {".cfg", ".ini"};
constexpr const char* kMediaExtensions[] = {".m2p",  ".m2t", ".m4p", ".mp2", ".mp4", ".mpa",
                                            ".mpeg", ".mpg", ".mxf", ".trp", ".ts",  ".ifo"};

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

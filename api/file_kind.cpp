// The extension rules of load and save, from the shared table of formats.
#include "api/file_kind.h"

#include "contract/media_formats.h"

mpa_file_kind mpaFileKind(const char* path) {
    const zv::file_format* format = zv::fileFormatOf(path);
    if (format == nullptr || !format->module_loads) return mpa_file_kind::unsupported;
    return format->reader == zv::file_reader::config_file ? mpa_file_kind::config
                                                          : mpa_file_kind::media;
}

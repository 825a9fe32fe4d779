// Load and save: the extension decides between a configuration file and the
// media import; a save rewrites the whole file with every other line kept.
#include "api/load_save.h"

#include "api/file_kind.h"
#include "api/settings_io.h"
#include "inifile/ini.h"
#include "streaminfo/stream_import.h"

extern "C" int32_t mpaConfigLoad(mpa_settings* settings, const char* path) {
    if (settings == nullptr || path == nullptr) return 1;
    switch (mpaFileKind(path)) {
    case mpa_file_kind::config:
        return mpaConfigLoadFile(settings, path);
    case mpa_file_kind::media:
        return streamInfoImport(settings, path);
    case mpa_file_kind::unsupported:
        break;
    }
    return 1;
}

extern "C" int32_t mpaConfigLoadFile(mpa_settings* settings, const char* path) {
    if (settings == nullptr || path == nullptr) return 1;
    ini_node* document = iniReadFile(path);
    // One node is the default document of a missing or empty file, or a file
    // of a single line: nothing to load.
    if (document == nullptr || document->next == nullptr) {
        iniFree(document);
        return 1;
    }
    // Missing keys keep their fields; that is not a failure of the load.
    (void)mpaSettingsIO("load", document, settings);
    iniFree(document);
    return 0;
}

extern "C" int32_t mpaConfigSave(mpa_settings* settings, const char* path) {
    if (settings == nullptr || path == nullptr) return 1;
    if (mpaFileKind(path) != mpa_file_kind::config) return 1;
    ini_node* document = iniReadFile(path);
    // Writing back a document that lacks part of the file would lose those
    // lines: leave such a file alone.
    if (iniReadStatus(document) != 0) {
        iniFree(document);
        return 1;
    }
    (void)mpaSettingsIO("save", document, settings);
    return iniWriteFile(document, path, 1) == 0 ? 0 : 1;
}

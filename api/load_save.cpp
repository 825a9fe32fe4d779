// Load and save: the extension decides between a configuration file and the
// media import; a save rewrites the whole file with every other line kept,
// and never over a change that another program made meanwhile.
#include "api/load_save.h"

#include <cerrno>
#include <memory>

#include "api/file_kind.h"
#include "api/settings_io.h"
#include "inifile/ini.h"
#include "streaminfo/stream_import.h"

namespace {

// How often a save reads the file again after another program changed it
// between the save's read and its write, before it gives up.
constexpr int kSaveAttempts = 5;

struct DocumentFree {
    void operator()(ini_node* document) const { iniFree(document); }
};
using Document = std::unique_ptr<ini_node, DocumentFree>;

// The configuration-file branch of a load; `why` tells the reason of a 1.
int32_t loadConfigFile(mpa_settings* settings, const char* path, ini_file_result* why) {
    *why = {INI_OK, 0};
    Document document(iniReadFileEx(path, nullptr, why));
    // A file that could not be read, or not to its end, is nothing to load.
    if (iniReadStatus(document.get()) & INI_READ_UNREADABLE) return 1;
    // One node is the default document of a missing or empty file, or a file
    // of a single line: nothing to load either.
    if (document->next == nullptr) return 1;
    // Lines left out of the document (too long, after a NUL) lose only
    // themselves; missing keys keep their fields. Neither fails the load.
    *why = {INI_OK, 0};
    (void)mpaSettingsIO("load", document.get(), settings);
    return 0;
}

// Reads the file, sets the eleven keys and writes it back, replacing only
// the file that was read: when another program changed it in between, the
// save starts over from the changed file, so that its change is kept too.
int32_t saveConfigFile(mpa_settings* settings, const char* path, ini_file_result* why) {
    for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
        ini_file_stamp stamp;
        Document document(iniReadFileEx(path, &stamp, why));
        // Writing back a document that lacks part of the file would lose
        // those lines: leave such a file alone.
        if (why->kind != INI_OK) return 1;
        (void)mpaSettingsIO("save", document.get(), settings);
        if (iniReadStatus(document.get()) != 0) {
            *why = {INI_FAIL_DOCUMENT, ENOMEM};
            return 1;
        }
        if (iniWriteFileEx(document.release(), path, 1, &stamp, why) == 0) return 0;
        if (why->kind != INI_FAIL_CHANGED) return 1;
    }
    return 1;
}

// No exception leaves an operation that the host calls: whatever is thrown
// (memory running out, in practice) fails the operation with 1, and the
// operation's own objects have been released on the way out.
template <typename Operation>
int32_t guarded(Operation operation) {
    try {
        return operation();
    } catch (...) {
        return 1;
    }
}

} // namespace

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
    ini_file_result why;
    return guarded([&] { return loadConfigFile(settings, path, &why); });
}

extern "C" int32_t mpaConfigSave(mpa_settings* settings, const char* path) {
    if (settings == nullptr || path == nullptr) return 1;
    if (mpaFileKind(path) != mpa_file_kind::config) return 1;
    ini_file_result why;
    return guarded([&] { return saveConfigFile(settings, path, &why); });
}

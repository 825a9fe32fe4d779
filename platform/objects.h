// The records behind the platform's strings, URLs and bundles.
//
// Every object starts with the same header: a type tag, so that one release
// call can free any of them, and a reference count. A negative count marks a
// permanent object (the main bundle, bundles found by identifier) that lives
// as long as the process and that release leaves alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace zv::platform {

enum class object_type : uint32_t { string = 1, url = 2, bundle = 3 };

struct object_header {
    object_type type;
    std::atomic<int32_t> refs;
};

enum class bundle_layout : uint8_t {
    framework, // <bundle>/<name>, <bundle>/Resources/Info.plist (also plain folders)
    app,       // <bundle>/Contents/MacOS/<name>, <bundle>/Contents/Info.plist
};

} // namespace zv::platform

struct zv_string {
    zv::platform::object_header header;
    const char* text; // points into `copy`, or at the borrowed text
    std::string copy;
};

struct zv_url {
    zv::platform::object_header header;
    std::string path; // absolute; ends in '/' exactly when it names a directory
};

struct zv_bundle {
    zv::platform::object_header header;
    std::string path; // the bundle's folder, without a trailing slash
    zv::platform::bundle_layout layout;
    std::atomic<void*> handle; // from dlopen, once the executable is loaded
};

namespace zv::platform {

// A folder name "<name>.framework" with a name before the extension.
inline bool isFrameworkName(std::string_view name) {
    constexpr std::string_view kSuffix = ".framework";
    return name.size() > kSuffix.size() && name.ends_with(kSuffix);
}

zv_url* newUrl(std::string path);
// A bundle for the folder `path`. A folder named "*.framework" has the
// framework layout without a look at the disk; any other has the app layout
// when it holds a folder "Contents".
zv_bundle* newBundle(const std::string& path, bool permanent);
void freeObject(const void* object);
void freeBundle(zv_bundle* bundle);
void release(const void* object);

// Shared by the bundle files.
// Copies the string value of `key` in the Info.plist at `plist_path`.
bool infoPlistString(const std::string& plist_path, const char* key, char* out, size_t size);
// ZV_BUNDLE_LOADED when code may be read from `executable` (a path inside or
// named by the bundle folder `bundle_folder`), else why not.
int32_t executableSafety(const std::string& bundle_folder, const std::string& executable);

// Entries of the Linux table, defined in the file of their kind.
zv_string* stringCreateWithCString(const char* text);
zv_string* stringCreateWithCStringNoCopy(const char* text);
const char* stringGetCStringPtr(const zv_string* string);
zv_url* urlCreateWithFileSystemPath(const char* path, bool is_directory);
bool urlHasDirectoryPath(const zv_url* url);
bool urlGetFileSystemRepresentation(const zv_url* url, char* buffer, size_t size);
zv_url* urlCreateCopyAppendingPathComponent(const zv_url* url, const zv_string* component,
                                            bool is_directory);
zv_url* urlCreateCopyDeletingLastPathComponent(const zv_url* url);
zv_url* urlCreateFromFolderRef(const zv_folder_ref* ref);
zv_bundle* bundleCreate(const zv_url* url);
bool bundleLoadExecutable(zv_bundle* bundle);
bool bundleLoadExecutableAndReturnError(zv_bundle* bundle, int32_t* error);
zv_bundle* bundleGetBundleWithIdentifier(const zv_string* identifier);
zv_bundle* bundleGetMainBundle();
zv_url* bundleCopyPrivateFrameworksURL(zv_bundle* bundle);
zv_url* bundleCopyBundleURL(zv_bundle* bundle);
void* bundleGetFunctionPointerForName(zv_bundle* bundle, const zv_string* name);
int32_t findFolder(int16_t domain, uint32_t folder_type, zv_folder_ref* ref);

} // namespace zv::platform

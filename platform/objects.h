// The records behind the platform's strings, URLs and bundles.
//
// Every object starts with the same header: a type tag, so that one release
// call can free any of them, and a reference count. A negative count marks a
// permanent object (the main bundle, bundles found by identifier) that lives
// as long as the process and that release leaves alone.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <initializer_list>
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

// Which folder a path led to when a bundle was made for it: a folder put in
// the place of another (an upgrade in place, a folder removed and made
// again, which may get the old inode number) differs in its change time at
// least, and so does one whose entries were added, removed or renamed since.
// All zero when unknown.
struct folder_identity {
    dev_t device;
    ino_t inode;
    timespec changed;

    bool known() const { return inode != 0; }
    bool operator==(const folder_identity& other) const {
        return device == other.device && inode == other.inode &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

inline folder_identity identityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_ctim};
}

} // namespace zv::platform

// Strings and URLs are made in one allocation with their text, which
// follows the record and ends in a NUL; they have nothing to destroy.
struct zv_string {
    zv::platform::object_header header;
    const char* text; // the copy after the record, or the borrowed text
};

struct zv_url {
    zv::platform::object_header header;
    // Absolute; ends in '/' exactly when it names a directory. Its text
    // follows the record and ends in a NUL.
    std::string_view path;
};

namespace zv::platform {

// A function that a permanent bundle's image exports, as looked up once.
struct symbol_memo {
    std::string name;
    void* address;
};

// How many functions a permanent bundle remembers: the two a parser has,
// and room for more.
inline constexpr size_t BUNDLE_SYMBOL_MEMOS = 4;

} // namespace zv::platform

struct zv_bundle {
    zv::platform::object_header header;
    std::string path; // the bundle's folder, without a trailing slash
    zv::platform::bundle_layout layout;
    std::atomic<void*> handle;              // from dlopen, once the executable is loaded
    zv::platform::folder_identity identity; // of `path` when bundleCreate made it
    // Of a permanent bundle only: its image is never unloaded, so a function
    // found in it stays where it is. Each is set once and never freed.
    std::atomic<const zv::platform::symbol_memo*> symbols[zv::platform::BUNDLE_SYMBOL_MEMOS];
};

namespace zv::platform {

// A folder name "<name>.framework" with a name before the extension.
inline bool isFrameworkName(std::string_view name) {
    constexpr std::string_view kSuffix = ".framework";
    return name.size() > kSuffix.size() && name.ends_with(kSuffix);
}

// A URL whose path is the parts one after the other.
zv_url* newUrl(std::initializer_list<std::string_view> parts);
// A bundle for the folder `path`. A folder named "*.framework" has the
// framework layout without a look at the disk; any other has the app layout
// when it holds a folder "Contents".
zv_bundle* newBundle(const std::string& path, bool permanent, const folder_identity& identity = {});
void freeObject(const void* object);
void freeBundle(zv_bundle* bundle);
void release(const void* object);

// The bundle registry (bundle_lookup.cpp): one permanent bundle per folder.
// The registered bundle at `path` whose folder is still `identity` and whose
// executable is loaded, or null.
zv_bundle* loadedBundleAt(const std::string& path, const folder_identity& identity);
// Registers `bundle`, whose executable `executable` has just loaded, so that
// bundleCreate hands back a permanent copy of it for the same folder while
// the folder stays what it was; a bundle of unknown identity is not
// registered.
void registerLoadedBundle(const zv_bundle& bundle, const std::string& executable);

// Where a path is looked up: relative to a folder that the module holds
// open for the life of the process when the path lies inside one (the
// folder that holds the module's own framework, opened while the module is
// loaded, and the main bundle's folder, opened when it is first asked for),
// which spares the kernel the walk from the root down to it; else as given.
// A held folder that is renamed while the process runs takes those
// locations with it: they are the module's and the program's folders,
// wherever these now are.
struct lookup_at {
    int folder; // a descriptor, or AT_FDCWD
    const char* path;
};
lookup_at heldLookup(const char* path);
// stat of `path` looked up through heldLookup; true when it worked.
bool statHeld(const char* path, struct stat& st);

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
bool urlResourceIsReachable(const zv_url* url);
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

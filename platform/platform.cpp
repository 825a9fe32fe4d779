// The platform table, the object records and the Linux strings and URLs.
//
// URLs follow the path rules of the macOS URL calls: a directory URL ends in
// a slash, appending a component never doubles the slash, and deleting the
// last component yields the parent folder as a directory URL ("/a/b/" and
// "/a/b" both give "/a/", "/a" gives "/", and "/" gives "/../").
#include "platform/platform.h"

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string_view>

#include "platform/objects.h"

namespace zv::platform {
namespace {

const zv_platform linux_table = {
    .stringCreateWithCString = stringCreateWithCString,
    .stringCreateWithCStringNoCopy = stringCreateWithCStringNoCopy,
    .stringGetCStringPtr = stringGetCStringPtr,
    .urlCreateWithFileSystemPath = urlCreateWithFileSystemPath,
    .urlHasDirectoryPath = urlHasDirectoryPath,
    .urlGetFileSystemRepresentation = urlGetFileSystemRepresentation,
    .urlCreateCopyAppendingPathComponent = urlCreateCopyAppendingPathComponent,
    .urlCreateCopyDeletingLastPathComponent = urlCreateCopyDeletingLastPathComponent,
    .urlCreateFromFolderRef = urlCreateFromFolderRef,
    .urlResourceIsReachable = urlResourceIsReachable,
    .bundleCreate = bundleCreate,
    .bundleLoadExecutable = bundleLoadExecutable,
    .bundleLoadExecutableAndReturnError = bundleLoadExecutableAndReturnError,
    .bundleGetBundleWithIdentifier = bundleGetBundleWithIdentifier,
    .bundleGetMainBundle = bundleGetMainBundle,
    .bundleCopyPrivateFrameworksURL = bundleCopyPrivateFrameworksURL,
    .bundleCopyBundleURL = bundleCopyBundleURL,
    .bundleGetFunctionPointerForName = bundleGetFunctionPointerForName,
    .findFolder = findFolder,
    .release = release,
};

std::atomic<const zv_platform*> current_table{nullptr};

bool isAscii(const char* text) {
    for (const char* p = text; *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) > 0x7f) return false;
    return true;
}

// A record and the text that follows it in one allocation: every search
// makes a dozen strings and URLs, and a second allocation for each text
// would double what they cost.
template <typename Record>
Record* withTextAfter(std::initializer_list<std::string_view> parts, std::string_view& text) {
    size_t length = 0;
    for (std::string_view part : parts)
        length += part.size();
    // Sized so that the text starts where the record ends, aligned for it.
    void* block = ::operator new(sizeof(Record) + length + 1);
    char* at = static_cast<char*>(block) + sizeof(Record);
    text = std::string_view(at, length);
    for (std::string_view part : parts) {
        std::memcpy(at, part.data(), part.size());
        at += part.size();
    }
    *at = '\0';
    return static_cast<Record*>(block);
}

zv_string* newString(const char* text, bool copy) {
    if (text == nullptr || !isAscii(text)) return nullptr;
    if (!copy)
        return new (::operator new(sizeof(zv_string))) zv_string{{object_type::string, 1}, text};
    std::string_view copied;
    auto* block = withTextAfter<zv_string>({text}, copied);
    return new (block) zv_string{{object_type::string, 1}, copied.data()};
}

// The path without its trailing slashes; the root stays "/".
std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

void releaseRef(object_header& header, const void* object) {
    if (header.refs.load(std::memory_order_relaxed) < 0) return; // permanent
    if (header.refs.fetch_sub(1, std::memory_order_acq_rel) == 1) freeObject(object);
}

} // namespace

zv_url* newUrl(std::initializer_list<std::string_view> parts) {
    std::string_view path;
    auto* block = withTextAfter<zv_url>(parts, path);
    return new (block) zv_url{{object_type::url, 1}, path};
}

zv_string* stringCreateWithCString(const char* text) {
    return newString(text, true);
}

zv_string* stringCreateWithCStringNoCopy(const char* text) {
    return newString(text, false);
}

const char* stringGetCStringPtr(const zv_string* string) {
    return string != nullptr ? string->text : nullptr;
}

zv_url* urlCreateWithFileSystemPath(const char* path, bool is_directory) {
    if (path == nullptr || path[0] != '/') return nullptr;
    std::string_view text = withoutTrailingSlashes(path);
    return newUrl({text, is_directory && text.back() != '/' ? "/" : ""});
}

bool urlHasDirectoryPath(const zv_url* url) {
    return url != nullptr && url->path.back() == '/';
}

bool urlGetFileSystemRepresentation(const zv_url* url, char* buffer, size_t size) {
    if (url == nullptr || buffer == nullptr) return false;
    // Every candidate of a search passes here: the path is measured, not copied.
    size_t length = url->path.size();
    while (length > 1 && url->path[length - 1] == '/')
        --length;
    if (length >= size) return false;
    std::memcpy(buffer, url->path.data(), length);
    buffer[length] = '\0';
    return true;
}

zv_url* urlCreateCopyAppendingPathComponent(const zv_url* url, const zv_string* component,
                                            bool is_directory) {
    if (url == nullptr || component == nullptr || component->text[0] == '\0') return nullptr;
    const std::string_view name = component->text;
    return newUrl({url->path, url->path.back() != '/' ? "/" : "", name,
                   is_directory && name.back() != '/' ? "/" : ""});
}

zv_url* urlCreateCopyDeletingLastPathComponent(const zv_url* url) {
    if (url == nullptr) return nullptr;
    std::string_view path = withoutTrailingSlashes(url->path);
    if (path == "/") return newUrl({"/../"});
    size_t slash = path.rfind('/');
    // The parent of a ".." component is one more level up, spelled out.
    if (path.substr(slash + 1) == "..") return newUrl({path, "/../"});
    return newUrl({path.substr(0, slash + 1)});
}

zv_url* urlCreateFromFolderRef(const zv_folder_ref* ref) {
    if (ref == nullptr || memchr(ref->path, '\0', sizeof ref->path) == nullptr) return nullptr;
    return urlCreateWithFileSystemPath(ref->path, true);
}

bool urlResourceIsReachable(const zv_url* url) {
    struct stat st;
    return url != nullptr && statHeld(url->path.data(), st);
}

void freeObject(const void* object) {
    auto* header = static_cast<const object_header*>(object);
    switch (header->type) {
    case object_type::string:
    case object_type::url:
        // Made with a placement new over ::operator new, with nothing to destroy.
        ::operator delete(const_cast<void*>(object));
        break;
    case object_type::bundle:
        freeBundle(const_cast<zv_bundle*>(static_cast<const zv_bundle*>(object)));
        break;
    }
}

void release(const void* object) {
    if (object == nullptr) return;
    auto* header = const_cast<object_header*>(static_cast<const object_header*>(object));
    releaseRef(*header, object);
}

} // namespace zv::platform

const zv_platform* platformDefault() {
    return &zv::platform::linux_table;
}

const zv_platform* platformGet() {
    const zv_platform* table = zv::platform::current_table.load(std::memory_order_acquire);
    return table != nullptr ? table : platformDefault();
}

void platformSet(const zv_platform* table) {
    zv::platform::current_table.store(table, std::memory_order_release);
}

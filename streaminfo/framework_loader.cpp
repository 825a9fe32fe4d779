// The framework search and the loader record's operations.
#include "streaminfo/framework_loader.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* FRAMEWORK_SUFFIX = ".framework";

// Owns one platform object for the span of a block.
class platform_ref {
public:
    explicit platform_ref(const void* object) : object_(object) {}
    platform_ref(const platform_ref&) = delete;
    platform_ref& operator=(const platform_ref&) = delete;
    ~platform_ref() {
        if (object_ != nullptr) platformGet()->release(object_);
    }
    // Hands the object on: it is no longer released here.
    void keep() { object_ = nullptr; }

private:
    const void* object_;
};

// "<name>[.<extension>].framework" into `out`; false when it does not fit.
bool composeFileName(const char* name, const char* extension, char* out, size_t size) {
    if (name == nullptr) return false;
    size_t name_len = std::strlen(name);
    size_t ext_len = extension != nullptr ? std::strlen(extension) + 1 : 0;
    size_t suffix_len = std::strlen(FRAMEWORK_SUFFIX);
    if (name_len + ext_len + suffix_len >= size) return false;
    char* p = out;
    std::memcpy(p, name, name_len);
    p += name_len;
    if (extension != nullptr) {
        *p++ = '.';
        std::memcpy(p, extension, ext_len - 1);
        p += ext_len - 1;
    }
    std::memcpy(p, FRAMEWORK_SUFFIX, suffix_len + 1);
    return true;
}

// Whether the loaded bundle exports one of the search's entry points.
bool exportsAnEntryPoint(const zv_platform* p, zv_bundle* bundle, const framework_search* search) {
    if (search == nullptr || search->entry_point_count == 0) return true;
    for (size_t i = 0; i < search->entry_point_count; ++i) {
        zv_string* name = p->stringCreateWithCStringNoCopy(search->entry_points[i]);
        platform_ref name_ref(name);
        if (name != nullptr && p->bundleGetFunctionPointerForName(bundle, name) != nullptr)
            return true;
    }
    return false;
}

// The bundle folder/file_name when it is there and holds usable code; a
// bundle passed over is counted in `search`.
zv_bundle* openCandidate(const zv_platform* p, const zv_url* folder, const char* file_name,
                         framework_search* search) {
    zv_string* file = p->stringCreateWithCString(file_name);
    platform_ref file_ref(file);
    if (folder == nullptr || file == nullptr) return nullptr;
    zv_url* location = p->urlCreateCopyAppendingPathComponent(folder, file, false);
    platform_ref location_ref(location);
    if (location == nullptr) return nullptr;
    zv_bundle* bundle = p->bundleCreate(location);
    if (bundle == nullptr) return nullptr;
    platform_ref bundle_ref(bundle); // given up when passed over, or should loading throw
    int32_t why = ZV_BUNDLE_EXECUTABLE_NOT_FOUND;
    // An empty folder of the right name, or one that another user can fill,
    // must not hide a usable bundle in a later location.
    if (!p->bundleLoadExecutableAndReturnError(bundle, &why) ||
        !exportsAnEntryPoint(p, bundle, search)) {
        if (search != nullptr)
            ++(why == ZV_BUNDLE_EXECUTABLE_UNSAFE ? search->passed_unsafe
                                                  : search->passed_unusable);
        return nullptr;
    }
    bundle_ref.keep();
    return bundle;
}

// openCandidate in a folder URL that this call owns and gives up.
zv_bundle* openInOwnedFolder(const zv_platform* p, zv_url* folder, const char* file_name,
                             framework_search* search) {
    platform_ref folder_ref(folder);
    return folder != nullptr ? openCandidate(p, folder, file_name, search) : nullptr;
}

zv_bundle* searchOwnBundle(const zv_platform* p, const char* file_name, framework_search* search) {
    zv_bundle* own;
    {
        zv_string* identifier = p->stringCreateWithCStringNoCopy(ZV_MODULE_BUNDLE_IDENTIFIER);
        platform_ref identifier_ref(identifier);
        if (identifier == nullptr) return nullptr;
        own = p->bundleGetBundleWithIdentifier(identifier);
    }
    if (own == nullptr) return nullptr;
    if (zv_bundle* found =
            openInOwnedFolder(p, p->bundleCopyPrivateFrameworksURL(own), file_name, search))
        return found;
    zv_url* own_url = p->bundleCopyBundleURL(own);
    platform_ref own_url_ref(own_url);
    if (own_url == nullptr) return nullptr;
    return openInOwnedFolder(p, p->urlCreateCopyDeletingLastPathComponent(own_url), file_name,
                             search);
}

zv_bundle* searchMainBundle(const zv_platform* p, const char* file_name, framework_search* search) {
    zv_bundle* main_bundle = p->bundleGetMainBundle();
    if (main_bundle == nullptr) return nullptr;
    return openInOwnedFolder(p, p->bundleCopyPrivateFrameworksURL(main_bundle), file_name, search);
}

zv_bundle* searchDomain(const zv_platform* p, int16_t domain, const char* file_name,
                        framework_search* search) {
    zv_folder_ref ref;
    ref.path[0] = '\0';
    if (p->findFolder(domain, ZV_FRAMEWORKS_FOLDER_TYPE, &ref) != ZV_FOLDER_FOUND) return nullptr;
    return openInOwnedFolder(p, p->urlCreateFromFolderRef(&ref), file_name, search);
}

zv_bundle* searchLocations(const char* file_name, framework_search* search) {
    const zv_platform* p = platformGet();
    if (zv_bundle* found = searchOwnBundle(p, file_name, search)) return found;
    if (zv_bundle* found = searchMainBundle(p, file_name, search)) return found;
    if (zv_bundle* found = searchDomain(p, ZV_USER_DOMAIN, file_name, search)) return found;
    return searchDomain(p, ZV_LOCAL_DOMAIN, file_name, search);
}

} // namespace

int32_t frameworkInit(framework_loader* loader) {
    frameworkClear(loader);
    return 1;
}

void frameworkClear(framework_loader* loader) {
    if (loader == nullptr) return;
    loader->bundle = nullptr;
    loader->loaded = 0;
    loader->name[0] = '\0';
    loader->error_code = 0;
    loader->error_text[0] = '\0';
}

int32_t frameworkLoad(framework_loader* loader, const char* name, const char* extension) {
    return frameworkLoadWith(loader, name, extension, nullptr);
}

int32_t frameworkLoadWith(framework_loader* loader, const char* name, const char* extension,
                          framework_search* search) {
    if (loader == nullptr) return 0;
    char file_name[sizeof loader->name];
    bool composed = composeFileName(name, extension, file_name, sizeof file_name);
    frameworkClear(loader);
    if (!composed) return 0;
    zv_bundle* found = searchLocations(file_name, search);
    if (found == nullptr) return 0;
    loader->bundle = found;
    loader->loaded = 1;
    std::memcpy(loader->name, file_name, std::strlen(file_name) + 1);
    return 1;
}

zv_bundle* frameworkOpenAt(const zv_url* folder, const char* file_name) {
    return openCandidate(platformGet(), folder, file_name, nullptr);
}

void* frameworkGetSymbol(framework_loader* loader, const char* symbol) {
    if (loader == nullptr) return nullptr;
    const zv_platform* p = platformGet();
    zv_string* name = p->stringCreateWithCStringNoCopy(symbol);
    platform_ref name_ref(name);
    if (name == nullptr) return nullptr;
    void* address = loader->bundle != nullptr
                        ? p->bundleGetFunctionPointerForName(loader->bundle, name)
                        : nullptr;
    if (address == nullptr) {
        loader->error_code = FRAMEWORK_SYMBOL_NOT_FOUND;
        loader->error_text[0] = '\0';
    }
    return address;
}

int32_t frameworkRelease(framework_loader* loader) {
    if (loader == nullptr) return 1;
    if (loader->loaded != 0 && loader->bundle != nullptr) platformGet()->release(loader->bundle);
    loader->loaded = 0;
    loader->bundle = nullptr;
    return 1;
}

void frameworkDestroy(framework_loader** owner) {
    if (owner == nullptr || *owner == nullptr) return;
    frameworkRelease(*owner);
    frameworkClear(*owner);
    std::free(*owner);
    *owner = nullptr;
}

int32_t frameworkGetError(const framework_loader* loader) {
    return loader != nullptr ? loader->error_code : 0;
}

char* frameworkGetErrorText(framework_loader* loader) {
    return loader != nullptr ? loader->error_text : nullptr;
}

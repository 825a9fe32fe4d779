// Finding bundles that are loaded already: the module's own framework and
// other loaded frameworks by their identifier, the main bundle, and bundles
// whose code has loaded, which bundleCreate hands back for the same folder.
// Such bundles are never freed; they live in one registry for the life of
// the process, one per folder, like the platform's bundle registry.
//
// The module's own framework is looked up while the module is being loaded
// (a static initialiser run by dlopen), before a host can change its current
// folder: a host that opens the module by a relative path gets that relative
// path back from dladdr, which would otherwise be resolved against wherever
// the host has gone by its first media import.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/objects.h"
#include "platform/paths.h"

namespace zv::platform {
namespace {

struct registry {
    std::mutex lock;
    std::vector<zv_bundle*> bundles;
};

registry& bundleRegistry() {
    static registry* instance = new registry; // never destroyed: bundles outlive statics
    return *instance;
}

zv_bundle* registeredBundle(const std::string& path) {
    registry& r = bundleRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (zv_bundle* bundle : r.bundles)
        if (bundle->path == path) return bundle;
    r.bundles.reserve(r.bundles.size() + 1); // so that the push below cannot throw
    zv_bundle* bundle = newBundle(path, true);
    r.bundles.push_back(bundle);
    return bundle;
}

// Under the registry's lock.
zv_bundle* loadedAt(const registry& r, const std::string& path, const folder_identity& identity) {
    for (zv_bundle* bundle : r.bundles)
        if (bundle->identity.known() && bundle->identity == identity && bundle->path == path &&
            bundle->handle.load(std::memory_order_acquire) != nullptr)
            return bundle;
    return nullptr;
}

// The nearest folder named "*.framework" that contains `path`, or empty.
std::string enclosingFramework(const std::string& path) {
    std::string folder = path;
    for (size_t slash; (slash = folder.rfind('/')) != std::string::npos && slash > 0;) {
        folder.resize(slash);
        if (isFrameworkName(lastComponent(folder))) return folder;
    }
    return {};
}

// A framework folder and the identifier its Info.plist gives.
struct framework_identity {
    std::string folder; // empty when the image lies in no framework
    std::string identifier;
};

// The framework that holds the image file `image`, with its identifier;
// empty when it lies in none or its Info.plist names no identifier.
framework_identity frameworkAround(const char* image) {
    framework_identity found;
    found.folder = enclosingFramework(canonicalPath(image));
    char identifier[1024];
    if (found.folder.empty() ||
        !infoPlistString(found.folder + "/Resources/Info.plist", "CFBundleIdentifier", identifier,
                         sizeof identifier))
        return {};
    found.identifier = identifier;
    return found;
}

// The registered bundle of the framework around `image` when it has the
// identifier, else null. A relative image name says where the image was
// while it was being loaded, not where it is now that the host may have
// changed folder, so it leads to no bundle.
zv_bundle* frameworkOfImage(const char* image, const char* identifier) {
    if (image == nullptr || image[0] != '/') return nullptr;
    const framework_identity framework = frameworkAround(image);
    if (framework.folder.empty() || framework.identifier != identifier) return nullptr;
    return registeredBundle(framework.folder);
}

int collectImageName(dl_phdr_info* info, size_t, void* data) {
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
        static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
    return 0;
}

// The framework that holds this code. This image is never unloaded and
// cannot move while it runs, so its framework folder and the identifier its
// Info.plist gave stay what they were, as a loaded bundle's do on macOS;
// every location of a search is looked at afresh.
framework_identity lookUpOwnFramework() {
    Dl_info own{};
    if (dladdr(reinterpret_cast<void*>(&bundleGetBundleWithIdentifier), &own) == 0 ||
        own.dli_fname == nullptr || own.dli_fname[0] == '\0')
        return {};
    return frameworkAround(own.dli_fname);
}

// Made while the image is loaded (see the top of this file); read only after.
const framework_identity own_framework_at_load = lookUpOwnFramework();

// A folder held open for the life of the process, so that a lookup inside
// it walks from it rather than from the root (see heldLookup).
struct held_folder {
    std::string path; // as the search names it, with a trailing slash
    int fd = -1;
};

held_folder holdFolder(const std::string& folder) {
    held_folder held;
    if (folder.empty() || folder[0] != '/') return held;
    held.fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    held.path = folder.back() == '/' ? folder : folder + '/';
    return held;
}

// The folder that holds the module's own framework: the folder beside the
// module, which also holds the module's private Frameworks folder.
const held_folder own_holder_at_load = holdFolder(
    own_framework_at_load.folder.empty() ? std::string() : folderOf(own_framework_at_load.folder));

// The main bundle's folder, once bundleGetMainBundle has made it.
std::atomic<const held_folder*> main_folder_held{nullptr};

bool holds(const held_folder* held, const char* path) {
    return held != nullptr && held->fd >= 0 &&
           std::strncmp(path, held->path.c_str(), held->path.size()) == 0 &&
           path[held->path.size()] != '\0';
}

lookup_at relativeTo(const held_folder& held, const char* path) {
    return {held.fd, path + held.path.size()};
}

} // namespace

lookup_at heldLookup(const char* path) {
    if (holds(&own_holder_at_load, path)) return relativeTo(own_holder_at_load, path);
    if (const held_folder* main = main_folder_held.load(std::memory_order_acquire);
        holds(main, path))
        return relativeTo(*main, path);
    return {AT_FDCWD, path};
}

bool statHeld(const char* path, struct stat& st) {
    const lookup_at at = heldLookup(path);
    return ::fstatat(at.folder, at.path, &st, 0) == 0;
}

zv_bundle* loadedBundleAt(const std::string& path, const folder_identity& identity) {
    if (!identity.known()) return nullptr;
    registry& r = bundleRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    return loadedAt(r, path, identity);
}

void registerLoadedBundle(const zv_bundle& bundle, const std::string& executable) {
    if (!bundle.identity.known()) return;
    registry& r = bundleRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (loadedAt(r, bundle.path, bundle.identity) != nullptr) return; // another thread was first
    // A handle of its own, to exactly the image that `bundle` loaded: the
    // name it was loaded under finds it without reading a file.
    void* handle = dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE | RTLD_NOLOAD);
    if (handle == nullptr) return;
    r.bundles.reserve(r.bundles.size() + 1); // so that the push below cannot throw
    zv_bundle* registered = newBundle(bundle.path, true, bundle.identity);
    registered->handle.store(handle, std::memory_order_release);
    r.bundles.push_back(registered);
}

zv_bundle* bundleGetBundleWithIdentifier(const zv_string* identifier) {
    if (identifier == nullptr) return nullptr;
    // The image that holds this code comes first: when several copies of a
    // framework share the identifier, each finds its own bundle, and the
    // module finds its own without walking the process's other images.
    const framework_identity& own = own_framework_at_load;
    if (!own.folder.empty() && own.identifier == identifier->text)
        return registeredBundle(own.folder);
    // Files are looked at once the loader's list is let go.
    std::vector<std::string> images;
    dl_iterate_phdr(collectImageName, &images);
    for (const std::string& image : images)
        if (zv_bundle* found = frameworkOfImage(image.c_str(), identifier->text)) return found;
    return nullptr;
}

zv_bundle* bundleGetMainBundle() {
    static zv_bundle* main_bundle = []() -> zv_bundle* {
        const std::string exe = canonicalPath("/proc/self/exe");
        if (exe.empty()) return nullptr;
        std::string folder = folderOf(exe);
        static constexpr std::string_view kAppExecutableFolder = "/Contents/MacOS";
        if (folder.size() > kAppExecutableFolder.size() && folder.ends_with(kAppExecutableFolder))
            folder.resize(folder.size() - kAppExecutableFolder.size());
        static const held_folder held = holdFolder(folder);
        main_folder_held.store(&held, std::memory_order_release);
        return registeredBundle(folder);
    }();
    return main_bundle;
}

} // namespace zv::platform

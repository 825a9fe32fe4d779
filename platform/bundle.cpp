// Linux bundles: folders laid out as frameworks or apps, whose executable is
// a shared library or program loaded with dlopen.
//
// A bundle's code, once loaded, stays loaded (RTLD_NODELETE): releasing the
// bundle closes its handle but never unmaps code that a caller may still
// hold function pointers into.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/objects.h"
#include "platform/plist.h"

namespace zv::platform {
namespace {

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string lastComponent(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

std::string infoPlistPath(const zv_bundle& bundle) {
    return bundle.path +
           (bundle.layout == bundle_layout::app ? "/Contents/Info.plist" : "/Resources/Info.plist");
}

bool infoPlistString(const std::string& plist_path, const char* key, char* out, size_t size) {
    std::string text;
    return readSmallFile(plist_path, text) && plistFindString(text, key, out, size);
}

// A name that stays inside the folder it is looked up in.
bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The executable's path: named by CFBundleExecutable, else by the bundle
// folder's name without its extension. Empty when no usable name exists.
std::string executablePath(const zv_bundle& bundle) {
    char name[NAME_MAX + 1];
    std::string chosen;
    if (infoPlistString(infoPlistPath(bundle), "CFBundleExecutable", name, sizeof name)) {
        chosen = name;
    } else {
        chosen = lastComponent(bundle.path);
        size_t dot = chosen.rfind('.');
        if (dot != std::string::npos && dot > 0) chosen.resize(dot);
    }
    if (!isPlainFileName(chosen)) return {};
    return bundle.path + (bundle.layout == bundle_layout::app ? "/Contents/MacOS/" : "/") + chosen;
}

// Bundles handed out by the "Get" calls live as long as the process, one per
// folder, like the platform's bundle registry.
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

// The path with every symbolic link resolved, as realpath gives it, but in
// three system calls where realpath takes one readlink per component: the
// kernel names what it opened. realpath when /proc is not there.
std::string canonicalPath(const char* path) {
    const int fd = ::open(path, O_PATH | O_CLOEXEC);
    if (fd >= 0) {
        char link[32];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[PATH_MAX];
        const ssize_t length = ::readlink(link, target, sizeof target);
        ::close(fd);
        // A deleted file reads as "<path> (deleted)", which is no path to it.
        if (length > 0 && length < static_cast<ssize_t>(sizeof target) && target[0] == '/' &&
            !std::string_view(target, static_cast<size_t>(length)).ends_with(" (deleted)"))
            return std::string(target, static_cast<size_t>(length));
    }
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path, nullptr), std::free);
    return real ? std::string(real.get()) : std::string();
}

// The nearest folder named "*.framework" that contains `path`, or empty.
std::string enclosingFramework(const std::string& path) {
    std::string folder = path;
    for (size_t slash; (slash = folder.rfind('/')) != std::string::npos && slash > 0;) {
        folder.resize(slash);
        std::string name = lastComponent(folder);
        if (name.size() > 10 && name.ends_with(".framework")) return folder;
    }
    return {};
}

bool frameworkHasIdentifier(const std::string& folder, const char* identifier) {
    char found[1024];
    return infoPlistString(folder + "/Resources/Info.plist", "CFBundleIdentifier", found,
                           sizeof found) &&
           std::string_view(found) == identifier;
}

void* ownImageSymbol(void* handle, const char* name) {
    void* address = dlsym(handle, name);
    if (address == nullptr) return nullptr;
    // dlsym also searches the libraries that the image depends on; only a
    // definition inside the bundle's own image counts.
    link_map* own = nullptr;
    link_map* found = nullptr;
    Dl_info info;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0 ||
        dladdr1(address, &info, reinterpret_cast<void**>(&found), RTLD_DL_LINKMAP) == 0)
        return nullptr;
    return found == own ? address : nullptr;
}

} // namespace

zv_bundle* newBundle(const std::string& path, bool permanent) {
    bundle_layout layout =
        isDirectory(path + "/Contents") ? bundle_layout::app : bundle_layout::framework;
    return new zv_bundle{{object_type::bundle, permanent ? -1 : 1}, path, layout, nullptr};
}

void freeBundle(zv_bundle* bundle) {
    if (void* handle = bundle->handle.load(); handle != nullptr) dlclose(handle);
    delete bundle;
}

zv_bundle* bundleCreate(const zv_url* url) {
    char path[PATH_MAX];
    if (!urlGetFileSystemRepresentation(url, path, sizeof path) || !isDirectory(path))
        return nullptr;
    return newBundle(path, false);
}

bool bundleLoadExecutable(zv_bundle* bundle) {
    if (bundle == nullptr) return false;
    if (bundle->handle.load(std::memory_order_acquire) != nullptr) return true;
    std::string executable = executablePath(*bundle);
    if (executable.empty()) return false;
    void* handle = dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) return false;
    void* expected = nullptr;
    if (!bundle->handle.compare_exchange_strong(expected, handle, std::memory_order_acq_rel))
        dlclose(handle); // another thread loaded it first
    return true;
}

namespace {

// The registered bundle of the framework around `image` when it has the
// identifier, else null.
zv_bundle* frameworkOfImage(const char* image, const char* identifier) {
    if (image == nullptr || image[0] == '\0') return nullptr;
    std::string folder = enclosingFramework(canonicalPath(image));
    if (folder.empty() || !frameworkHasIdentifier(folder, identifier)) return nullptr;
    return registeredBundle(folder);
}

int collectImageName(dl_phdr_info* info, size_t, void* data) {
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
        static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
    return 0;
}

// The framework that holds this code, as the registry of loaded bundles
// knows it: looked up once, when first asked for. This image is never
// unloaded and cannot move while it runs, so its framework folder and the
// identifier its Info.plist gave stay what they were, as a loaded bundle's
// do on macOS; every other location of a search is looked at afresh.
struct own_framework {
    std::string folder; // empty when this code lies in no framework
    std::string identifier;
};

own_framework lookUpOwnFramework() {
    Dl_info own{};
    if (dladdr(reinterpret_cast<void*>(&bundleGetBundleWithIdentifier), &own) == 0 ||
        own.dli_fname == nullptr || own.dli_fname[0] == '\0')
        return {};
    own_framework found;
    found.folder = enclosingFramework(canonicalPath(own.dli_fname));
    char identifier[1024];
    if (found.folder.empty() ||
        !infoPlistString(found.folder + "/Resources/Info.plist", "CFBundleIdentifier", identifier,
                         sizeof identifier))
        return {};
    found.identifier = identifier;
    return found;
}

} // namespace

zv_bundle* bundleGetBundleWithIdentifier(const zv_string* identifier) {
    if (identifier == nullptr) return nullptr;
    // The image that holds this code comes first: when several copies of a
    // framework share the identifier, each finds its own bundle, and the
    // module finds its own without walking the process's other images.
    static const own_framework own = lookUpOwnFramework();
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
        std::unique_ptr<char, decltype(&std::free)> exe(realpath("/proc/self/exe", nullptr),
                                                        std::free);
        if (!exe) return nullptr;
        std::string folder(exe.get());
        folder.resize(folder.rfind('/'));
        static constexpr std::string_view app_tail = "/Contents/MacOS";
        if (folder.size() > app_tail.size() && folder.ends_with(app_tail))
            folder.resize(folder.size() - app_tail.size());
        if (folder.empty()) folder = "/";
        return registeredBundle(folder);
    }();
    return main_bundle;
}

zv_url* bundleCopyPrivateFrameworksURL(zv_bundle* bundle) {
    if (bundle == nullptr) return nullptr;
    const char* tail =
        bundle->layout == bundle_layout::app ? "/Contents/Frameworks/" : "/Frameworks/";
    return newUrl(bundle->path + tail);
}

zv_url* bundleCopyBundleURL(zv_bundle* bundle) {
    if (bundle == nullptr) return nullptr;
    return newUrl(bundle->path == "/" ? "/" : bundle->path + "/");
}

void* bundleGetFunctionPointerForName(zv_bundle* bundle, const zv_string* name) {
    if (bundle == nullptr || name == nullptr || !bundleLoadExecutable(bundle)) return nullptr;
    return ownImageSymbol(bundle->handle.load(std::memory_order_acquire), name->text);
}

} // namespace zv::platform

// Opening the companion library beside the parser's image.
//
// The companion is looked for in the folder of the file that holds this
// code, never on the library path: a libav-less parser install must not
// pick up some other library of that name. Once loaded it stays (the
// readers keep no handle, and its code may be running on another thread).
//
// A failed open is not remembered. It costs only imports that fail anyway
// (MP4 and MXF without the companion), and a host that stays open then finds
// a companion or a libav installed meanwhile, as it finds a parser installed
// meanwhile.
#include "streamread/av_companion.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace zv::streamread {
namespace {

std::atomic<companion_read_fn> loaded_reader{nullptr};
std::mutex open_lock;

// The companion's path: this image's real folder (the framework's version
// folder, not the bundle's top folder that links into it) and its name.
std::string companionPath() {
    Dl_info own{};
    if (dladdr(reinterpret_cast<void*>(&companionReader), &own) == 0 || own.dli_fname == nullptr)
        return {};
    std::unique_ptr<char, decltype(&std::free)> real(realpath(own.dli_fname, nullptr), std::free);
    if (!real) return {};
    std::string path = real.get();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    path.resize(slash + 1);
    return path + kCompanionFileName;
}

companion_read_fn openCompanion() {
    const std::string path = companionPath();
    if (path.empty()) return nullptr;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) return nullptr;
    auto reader = reinterpret_cast<companion_read_fn>(dlsym(handle, kCompanionEntryName));
    if (reader == nullptr) dlclose(handle); // stays mapped (NODELETE) but is not used
    return reader;
}

} // namespace

companion_read_fn companionReader() {
    if (companion_read_fn reader = loaded_reader.load(std::memory_order_acquire)) return reader;
    std::lock_guard<std::mutex> guard(open_lock);
    companion_read_fn reader = loaded_reader.load(std::memory_order_relaxed);
    if (reader == nullptr) {
        reader = openCompanion();
        loaded_reader.store(reader, std::memory_order_release);
    }
    return reader;
}

} // namespace zv::streamread

// The stream parser framework as the tests, the probe and the benchmarks
// drive it from outside: loaded with dlopen, as the module loads it, and its
// two entry points taken by name. It lives here so that every driver opens
// the framework the same way instead of keeping a copy of its own.
#pragma once

#include "contract/stream_info.h"
#include "streamread/stream_read.h"

#include <dlfcn.h>
#include <string>

namespace zv::test {

// The framework's two entry points; both null when it could not be opened.
struct parser_api {
    stream_read_info_init_fn init = nullptr;
    stream_read_get_info_fn get = nullptr;
    std::string error; // why it could not be opened, when it could not
    bool ok() const { return init != nullptr && get != nullptr; }
};

// Loads the framework library at `library` and takes its entry points. The
// library stays loaded for the rest of the process: the entry points are
// used until the process ends.
inline parser_api openStreamParser(const char* library) {
    parser_api api;
    void* image = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (image == nullptr) {
        const char* text = dlerror();
        api.error = text ? text : "dlopen failed";
        return api;
    }
    api.init = reinterpret_cast<stream_read_info_init_fn>(dlsym(image, STREAM_READ_INFO_INIT));
    api.get = reinterpret_cast<stream_read_get_info_fn>(dlsym(image, STREAM_READ_GET_INFO));
    if (!api.ok()) {
        api.init = nullptr;
        api.get = nullptr;
        api.error = std::string(library) + " lacks " + STREAM_READ_INFO_INIT + " or " +
                    STREAM_READ_GET_INFO;
    }
    return api;
}

} // namespace zv::test

// Prints what the stream parser framework reports for each media file given,
// one line of JSON per file: a debugging aid.
//   streamread_probe FRAMEWORK_LIBRARY FILE...
#include "contract/stream_info.h"
#include "streamread/stream_read.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: streamread_probe FRAMEWORK_LIBRARY FILE...\n");
        return 2;
    }
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        std::fprintf(stderr, "streamread_probe: %s\n", dlerror());
        return 1;
    }
    auto init = reinterpret_cast<stream_read_info_init_fn>(dlsym(lib, STREAM_READ_INFO_INIT));
    auto get = reinterpret_cast<stream_read_get_info_fn>(dlsym(lib, STREAM_READ_GET_INFO));
    if (init == nullptr || get == nullptr) return 1;
    for (int i = 2; i < argc; ++i) {
        auto info = std::make_unique<stream_info>();
        init(info.get());
        info->path = argv[i];
        const int rc = get(info.get());
        std::printf("{\"file\":\"%s\",\"result\":%d,\"valid\":[%d,%d],\"type\":%d,\"rate\":%d,"
                    "\"layer\":%d,\"bitrate\":%d,\"mode\":%d,\"extension\":%d,\"protection\":%d,"
                    "\"copyright\":%d,\"original\":%d,\"emphasis\":%d,\"bytes_read\":%llu}\n",
                    argv[i], rc, info->stream_valid, info->audio_valid, info->audio_type,
                    info->audio_frequency, info->audio_layer, info->audio_bitrate, info->audio_mode,
                    info->audio_extension, info->audio_protection, info->audio_copyright,
                    info->audio_original, info->audio_emphasis,
                    static_cast<unsigned long long>(streamReadBytesRead(info.get())));
    }
    return 0;
}

// Prints what the stream parser framework reports for each media file given,
// one line of JSON per file: a debugging aid.
//   streamread_probe FRAMEWORK_LIBRARY FILE...
#include "contract/stream_info.h"
#include "streamread/stream_read.h"
#include "tests/support/stream_parser.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

// Loads the parser library named first, then runs each remaining argument through init, path and
// get, and prints the filled record as one JSON line. The exit status is 2 for too few arguments
// and 1 when the library does not load; a refused file shows only in its line's "result", and the
// run still ends with 0.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: streamread_probe FRAMEWORK_LIBRARY FILE...\n");
        return 2;
    }
    const zv::test::parser_api parser = zv::test::openStreamParser(argv[1]);
    if (!parser.ok()) {
        std::fprintf(stderr, "streamread_probe: %s\n", parser.error.c_str());
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        // A new zero-filled record for each file, so no values carry over from the previous one.
        auto info = std::make_unique<stream_info>();
        parser.init(info.get());
        // Set after init; the record holds only the pointer, and argv outlives it.
        info->path = argv[i];
        const int rc = parser.get(info.get());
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

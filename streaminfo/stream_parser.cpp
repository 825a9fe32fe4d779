// Opening the stream-parser framework: the first parser name found in any
// folder of the search, and its two entry points.
#include "streaminfo/stream_parser.h"

#include <cstdlib>
#include <iterator>

namespace {

template <typename Fn>
Fn symbolAs(framework_loader* loader, const char* name) {
    return reinterpret_cast<Fn>(frameworkGetSymbol(loader, name));
}

} // namespace

void streamParserOpen(stream_parser* parser) {
    // Value-initialised so that the passed-over counts start at zero; they are dropped on return.
    framework_search search{};
    streamParserOpenWith(parser, search);
}

void streamParserOpenWith(stream_parser* parser, framework_search& search) {
    static constexpr const char* kEntryPoints[] = {STREAM_READ_INFO_INIT, STREAM_READ_GET_INFO};
    search.entry_points = kEntryPoints;
    search.entry_point_count = std::size(kEntryPoints);
    if (parser == nullptr) return;
    frameworkDestroy(&parser->loader);
    parser->loader = static_cast<framework_loader*>(std::calloc(1, sizeof(framework_loader)));
    if (parser->loader == nullptr) return;
    frameworkInit(parser->loader);
    if (frameworkLoadFirst(parser->loader, STREAM_PARSER_NAMES, std::size(STREAM_PARSER_NAMES),
                           &search) < 0)
        return;
    parser->info_init = symbolAs<stream_read_info_init_fn>(parser->loader, STREAM_READ_INFO_INIT);
    parser->get_info = symbolAs<stream_read_get_info_fn>(parser->loader, STREAM_READ_GET_INFO);
}

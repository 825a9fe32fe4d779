// The stream-parser framework as the import uses it: the loader that holds it
// and its two entry points.
#pragma once

#include "contract/stream_info.h"
#include "streaminfo/framework_loader.h"

// The parser frameworks, tried in this order.
inline constexpr const char* STREAM_PARSER_NAMES[] = {STREAM_PARSER_MULTIREAD,
                                                      STREAM_PARSER_STREAMREAD};

struct stream_parser {
    framework_loader* loader;           // owned; may be null
    stream_read_info_init_fn info_init; // null when the parser lacks it
    stream_read_get_info_fn get_info;   // null when the parser lacks it
};

// Replaces the record's loader by a new one and loads the first parser name
// that is found anywhere; then looks up both entry points in it. The other
// name is not tried when the found parser lacks an entry point. With no
// parser found the entry points are left as they were. A candidate that
// exports neither entry point is no parser and is passed over.
void streamParserOpen(stream_parser* parser);
// streamParserOpen that also tells what the searches passed over.
void streamParserOpenWith(stream_parser* parser, framework_search& search);

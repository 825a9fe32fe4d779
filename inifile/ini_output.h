// The bytes the writer makes of a document, apart from where they go.
#pragma once

#include "inifile/ini.h"
#include "inifile/ini_io.h"

#include <cstdint>
#include <string>

namespace zv::inifile {

// What the writer puts out for the document, without writing it: its size,
// so that a file over the size limit is never begun, the hash of its bytes,
// so that a file that already holds them can be told without reading it,
// and where it ends.
struct document_shape {
    int64_t size = 0;
    uint64_t hash = 0;     // content_hash of the bytes
    std::string last_line; // without its LF; empty for no lines
    bool in_section = false;
    std::string last_section; // the last header's name, when in_section
};
[[nodiscard]] document_shape shapeOf(const ini_node* document, bool aligned);

// Writes the document's bytes to fd, adding them to hash; 0, or the errno of
// the write that failed (ENOSPC for one that took nothing).
[[nodiscard]] int writeDocument(int fd, const ini_node* document, bool aligned, content_hash* hash);

// Whether the file's first shape.size bytes, read through fd from its
// start, are the document's bytes; false when they differ or cannot all be
// read. Whether the file ends there is the caller's to see.
[[nodiscard]] bool fileHoldsDocument(int fd, const ini_node* document, bool aligned,
                                     const document_shape& shape);

using zv::durable::writeAll;

} // namespace zv::inifile

// Output: turns a document into the bytes of a configuration file. Every
// line ends with LF; a header comes after an empty line; a node that still
// holds what the reader made of its line is written as that line.
#include "inifile/ini_output.h"
#include "inifile/ini_internal.h"

#include <cerrno>
#include <string_view>

namespace zv::inifile {

namespace {

// Calls put(text) for every piece of the document's bytes, in order.
template <typename Put>
void render(const ini_node* document, bool aligned, Put&& put) {
    const bool mark = document && document->byte_order_mark;
    if (mark) put(kByteOrderMark);
    std::string line;
    for (const ini_node* node = document; node; node = node->next) {
        line.clear();
        if (keepsSource(*node))
            line = node->source;
        else
            appendNodeLine(line, *node, aligned);
        // The first line of a file without byte order mark comes after an
        // empty line when it begins with the bytes of one, so that they read
        // back as its own.
        const bool startsFile = node == document && !mark;
        if (node->kind == INI_SECTION || (startsFile && line.starts_with(kByteOrderMark)))
            put("\n");
        line += '\n';
        put(line);
    }
}

} // namespace

document_shape shapeOf(const ini_node* document, bool aligned) {
    document_shape shape;
    render(document, aligned, [&](std::string_view text) { shape.size += text.size(); });
    for (const ini_node* node = document; node; node = node->next) {
        if (node->kind == INI_SECTION) {
            shape.in_section = true;
            shape.last_section = node->name;
        }
        if (!node->next) {
            shape.last_line.clear();
            if (keepsSource(*node))
                shape.last_line = node->source;
            else
                appendNodeLine(shape.last_line, *node, aligned);
        }
    }
    return shape;
}

int writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = iniIoGet()->write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return written < 0 ? errno : ENOSPC;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

int writeDocument(int fd, const ini_node* document, bool aligned, content_hash* hash) {
    // Written in pieces of 64 KiB: few calls, and little memory for any document.
    constexpr size_t kPiece = 64 * 1024;
    std::string buffer;
    buffer.reserve(kPiece + 1024);
    int error = 0;
    auto flush = [&] {
        if (error == 0) error = writeAll(fd, buffer.data(), buffer.size());
        hash->add(buffer.data(), buffer.size());
        buffer.clear();
    };
    render(document, aligned, [&](std::string_view text) {
        buffer.append(text);
        if (buffer.size() >= kPiece) flush();
    });
    flush();
    return error;
}

} // namespace zv::inifile

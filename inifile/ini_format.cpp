// The line the writer makes of a node, and the test by which the reader
// keeps the exact text of a line that its node does not carry whole.
//
// A line is carried when reading it drops no character other than blanks
// (space, tab) and its line end: when the characters of the line other than
// blanks, in order, are those of the line the writer makes of its node. Any
// other line (one without '=', words after the key, an indented comment, a
// comment after "=#", trailing text after a header's ']', a header without
// ']', a line of blanks only) keeps its text, and the writer writes that text
// for as long as the node holds what the reader made of it.
#include "inifile/ini.h"
#include "inifile/ini_internal.h"
#include "inifile/ini_line.h"

#include <algorithm>
#include <cstring>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Whether the compact line of an entry with this name ("name=...") would
// not begin an entry: it would begin with '=' (a raw line) or with '['
// followed by a character other than ']' (a header).
bool compactLineIsNoEntry(std::string_view name) {
    if (name.empty()) return true;
    return name[0] == '[' && (name.size() == 1 || name[1] != ']');
}

// The line the writer makes of a node, as the texts it is made of in order;
// the one description of the written form, for the writer and the test.
struct line_pieces {
    std::string_view piece[6];
    size_t count = 0;
    void add(std::string_view text) { piece[count++] = text; }
};

line_pieces piecesOf(const ini_node& node, bool aligned) {
    constexpr size_t kKeyWidth = 31;
    static constexpr std::string_view kPadding = "                               ";
    static_assert(kPadding.size() == kKeyWidth);
    line_pieces line;
    if (node.kind == INI_SECTION) {
        line.add("[");
        line.add(node.name);
        line.add("]");
    } else if (node.kind == INI_ENTRY) {
        std::string_view name = node.name;
        if (aligned) {
            line.add(name);
            line.add(kPadding.substr(0, kKeyWidth - std::min(name.size(), kKeyWidth)));
            line.add(" = ");
        } else {
            // The blank makes the line read back as this entry: the reader
            // skips it before the key, as it skips the aligned form's padding.
            line.add(compactLineIsNoEntry(name) ? " " : "");
            line.add(name);
            line.add("=");
        }
        line.add(node.value);
    } else {
        line.add(node.name);
        return line;
    }
    if (node.comment[0] != '\0') {
        line.add(" #");
        line.add(node.comment);
    }
    return line;
}

// Whether text is exactly the line made of the pieces.
bool isLine(std::string_view text, const line_pieces& line) {
    for (size_t i = 0; i < line.count; ++i) {
        std::string_view piece = line.piece[i];
        if (text.substr(0, piece.size()) != piece) return false;
        text.remove_prefix(piece.size());
    }
    return text.empty();
}

} // namespace

std::string_view zv::inifile::lineText(std::string_view text) {
    size_t end = text.size();
    for (char stop : {'\0', '\n', '\r'})
        if (const void* at = memchr(text.data(), stop, end))
            end = static_cast<size_t>(static_cast<const char*>(at) - text.data());
    return text.substr(0, end);
}

void zv::inifile::appendNodeLine(std::string& out, const ini_node& node, bool aligned) {
    line_pieces line = piecesOf(node, aligned);
    for (size_t i = 0; i < line.count; ++i)
        out += line.piece[i];
}

bool zv::inifile::losesText(std::string_view text, const ini_node& node) {
    text = lineText(text);
    // The two forms differ in blanks only. A line as the writer writes it
    // (every line of a file the module saved) is told at once.
    line_pieces written = piecesOf(node, true);
    if (isLine(text, written)) return false;
    size_t at = 0; // in text
    for (size_t i = 0; i < written.count; ++i) {
        for (char c : written.piece[i]) {
            if (isBlank(c)) continue;
            while (at < text.size() && isBlank(text[at]))
                ++at;
            if (at == text.size() || text[at] != c) return true;
            ++at;
        }
    }
    while (at < text.size() && isBlank(text[at]))
        ++at;
    return at != text.size();
}

bool zv::inifile::keepsSource(const ini_node& node) {
    if (node.source == nullptr) return false;
    ini_line line;
    iniClassifyLine(node.source, &line);
    return line.kind == node.kind && line.name == node.name && line.value == node.value &&
           line.comment == node.comment;
}

// The line classifier of the configuration-file reader, exposed for the
// reader and for tests that check it against the C library's own scanf.
//
// A line is classified by three scanf patterns, tried in order on the whole
// text from its first character:
//   1. "[%[^]\n\r] %[^\n\r]"               section header (name, trailing text)
//   2. "%[^#=\n\r]=%[^#\n\r] #%[^\n\r]"   entry (key part, value part, comment)
//   3. "%[^\n\r]"                          raw line (text)
// The first pattern that fills its first field decides. The classifier does
// what the C library does with these patterns, by hand, on any text (even one
// with line ends inside it), and stops at the text's end or at a NUL byte.
#pragma once

#include <cstdint>
#include <string_view>

// The parts of one classified line, as views into the classified text.
struct ini_line {
    int32_t kind;             // INI_SECTION, INI_ENTRY, INI_RAW or INI_LINE_NONE
    std::string_view name;    // header name, entry key (first word) or raw text
    std::string_view value;   // entry value, blanks (32) trimmed at both ends
    std::string_view comment; // header or entry comment without its '#'
};

// The kind of a line that makes no node (empty, or only line-end characters).
inline constexpr int32_t INI_LINE_NONE = -2;

// The characters that end a physical line: LF and CR, each on its own.
inline bool iniIsLineEnd(char c) {
    return c == '\n' || c == '\r';
}

// Classifies text and returns its kind (also stored in line->kind).
int32_t iniClassifyLine(std::string_view text, ini_line* line);

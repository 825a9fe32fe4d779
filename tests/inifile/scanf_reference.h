// What the C library's own sscanf makes of one line with the three patterns
// of the configuration-file format, every part as large as the line. The
// line classifier is tested and fuzzed against it.
#pragma once

#include "inifile/ini.h"
#include "inifile/ini_line.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace zv::test {

struct line_parts {
    int32_t kind = INI_LINE_NONE;
    std::string name, value, comment;
    bool operator==(const line_parts&) const = default;
};

inline line_parts scanfReference(const std::string& line) {
    size_t size = line.size() + 1;
    std::vector<char> first(size), value(size), last(size), key(size);
    const char* text = line.c_str();
    if (sscanf(text, "[%[^]\n\r] %[^\n\r]", first.data(), last.data()) >= 1) {
        const char* hash = strchr(last.data(), '#');
        return {INI_SECTION, first.data(), "", hash ? hash + 1 : ""};
    }
    if (sscanf(text, "%[^#=\n\r]=%[^#\n\r] #%[^\n\r]", first.data(), value.data(), last.data()) >=
        1) {
        sscanf(first.data(), "%s", key.data());
        std::string_view trimmed = value.data();
        while (!trimmed.empty() && trimmed.back() == ' ')
            trimmed.remove_suffix(1);
        while (!trimmed.empty() && trimmed.front() == ' ')
            trimmed.remove_prefix(1);
        return {INI_ENTRY, key.data(), std::string(trimmed), last.data()};
    }
    if (sscanf(text, "%[^\n\r]", first.data()) >= 1) return {INI_RAW, first.data(), "", ""};
    return {};
}

inline line_parts classifiedParts(const std::string& line) {
    ini_line parts;
    iniClassifyLine(line, &parts);
    return {parts.kind, std::string(parts.name), std::string(parts.value),
            std::string(parts.comment)};
}

} // namespace zv::test

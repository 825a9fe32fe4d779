// Fuzzes the line classifier against the C library's own sscanf with the
// three patterns of the file format: any difference aborts.
#include "inifile/ini.h"
#include "inifile/ini_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Parts {
    int32_t kind = INI_LINE_NONE;
    std::string name, value, comment;
    bool operator==(const Parts&) const = default;
};

Parts reference(const char* text, size_t size) {
    std::vector<char> first(size + 1), value(size + 1), last(size + 1), key(size + 1);
    if (sscanf(text, "[%[^]\n\r] %[^\n\r]", first.data(), last.data()) >= 1) {
        const char* hash = strchr(last.data(), '#');
        return {INI_SECTION, first.data(), "", hash ? hash + 1 : ""};
    }
    if (sscanf(text, "%[^#=\n\r]=%[^#\n\r] #%[^\n\r]", first.data(), value.data(), last.data()) >=
        1) {
        sscanf(first.data(), "%s", key.data());
        std::string trimmed = value.data();
        trimmed.erase(trimmed.find_last_not_of(' ') + 1);
        trimmed.erase(0, trimmed.find_first_not_of(' '));
        return {INI_ENTRY, key.data(), trimmed, last.data()};
    }
    if (sscanf(text, "%[^\n\r]", first.data()) >= 1) return {INI_RAW, first.data(), "", ""};
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    ini_line line;
    iniClassifyLine(text, &line);
    Parts got{line.kind, std::string(line.name), std::string(line.value),
              std::string(line.comment)};
    if (!(got == reference(text.c_str(), size))) abort();
    return 0;
}

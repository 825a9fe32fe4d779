// The text and JSON forms of mpa-config's answers.
#include "host/output.h"

#include <algorithm>
#include <cstdio>

#include "host/stream_rules.h"

namespace zv::host {
namespace {

// show's table: the values start two columns after the longest key.
constexpr int keyColumn() {
    size_t longest = 0;
    for (const setting_key& k : kKeys)
        longest = std::max(longest, std::char_traits<char>::length(k.key));
    return static_cast<int>(longest) + 2;
}
constexpr int kKeyColumn = keyColumn();

// "\u001f": the longest escape, with its NUL.
constexpr size_t kEscapeCapacity = 8;

} // namespace

int fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, message.c_str());
    return kExitFailure;
}

void printInfo(const module_info& info) {
    std::printf("name:      %s\n", info.name.c_str());
    std::printf("version:   %s\n", info.version.c_str());
    std::printf("platform:  %s\n", info.platform.c_str());
    std::printf("integers:  %d %d\n", info.word0, info.word1);
    std::printf("module:    %s\n", info.module.c_str());
}

void printTable(const file_settings& settings) {
    for (size_t i = 0; i < kKeyCount; ++i) {
        std::printf("%-*s", kKeyColumn, kKeys[i].key);
        if (!settings.has(i)) {
            std::puts("-");
            continue;
        }
        const bool free_format =
            kKeys[i].field == &mpa_settings::audio_bitrate && isFreeFormat(settings);
        std::printf("%d%s\n", settings.values.*kKeys[i].field, free_format ? " (free format)" : "");
    }
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[kEscapeCapacity];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void printJsonObject(const std::string& path, const file_settings* settings,
                     const std::string& error, bool last) {
    std::printf("  {\n    \"file\": %s,\n", jsonString(path).c_str());
    if (settings == nullptr) {
        std::printf("    \"error\": %s\n", jsonString(error).c_str());
    } else {
        for (size_t i = 0; i < kKeyCount; ++i) {
            if (settings->has(i))
                std::printf("    \"%s\": %d,\n", kKeys[i].key, settings->values.*kKeys[i].field);
            else
                std::printf("    \"%s\": null,\n", kKeys[i].key);
        }
        const char* free_format = !settings->has(&mpa_settings::audio_bitrate) ? "null"
                                  : isFreeFormat(*settings)                    ? "true"
                                                                               : "false";
        std::printf("    \"free_format\": %s\n", free_format);
    }
    std::printf("  }%s\n", last ? "" : ",");
}

} // namespace zv::host

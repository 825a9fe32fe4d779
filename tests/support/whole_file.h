// Whole-file reads and writes for the C++ tests, the fuzz targets and the
// benchmarks, kept here once rather than beside each suite: the text form
// for configuration files and reports, and a byte-vector form over it for
// the stream parser's tests, which cut and damage media files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zv::test {

// The file's bytes; empty when it cannot be read (tests compare against it).
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the file with `data`, making its folders first. Throws when the
// file cannot be written, so that a test never runs on a file it lacks.
inline void writeFile(const std::filesystem::path& path, std::string_view data) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
    const std::string text = readFile(path);
    return {text.begin(), text.end()};
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& data) {
    writeFile(path, {reinterpret_cast<const char*>(data.data()), data.size()});
}

} // namespace zv::test

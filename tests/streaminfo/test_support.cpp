// Temporary folders, installed test plugins and media files for the loader
// and import tests.
#include "tests/streaminfo/test_support.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zv::test {

temp_folder::temp_folder() {
    std::string pattern = (fs::temp_directory_path() / "zv-loader-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

temp_folder::~temp_folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path pluginFramework(const std::string& variant, const std::string& name) {
    return fs::path(ZV_TEST_PLUGINS_DIR) / variant / (name + ".framework");
}

fs::path installPlugin(const std::string& variant, const std::string& name,
                       const fs::path& folder) {
    fs::create_directories(folder);
    fs::path target = folder / (name + ".framework");
    fs::copy(pluginFramework(variant, name), target,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return target;
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string canonicalPath(const fs::path& path) {
    return fs::canonical(path).string();
}

} // namespace zv::test

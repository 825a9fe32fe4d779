// Installed test plugins and canonical paths for the loader and import tests.
#include "tests/support/plugins.h"

namespace fs = std::filesystem;

namespace zv::test {

fs::path pluginFramework(const std::string& variant, const std::string& name) {
    return fs::path(ZV_TEST_PLUGINS_DIR) / variant / (name + ".framework");
}

// Install a name once per folder: no overwrite option is given, so copying onto files already
// there throws.
fs::path installPlugin(const std::string& variant, const std::string& name,
                       const fs::path& folder) {
    fs::create_directories(folder);
    fs::path target = folder / (name + ".framework");
    // Symbolic links stay links instead of becoming second copies of what they point to.
    fs::copy(pluginFramework(variant, name), target,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return target;
}

std::string canonicalPath(const fs::path& path) {
    // Resolves links and dot segments; throws if the path does not exist, so install first.
    return fs::canonical(path).string();
}

} // namespace zv::test

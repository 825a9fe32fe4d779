// Installed test plugins and canonical paths for the loader and import
// tests; temporary folders and whole-file writes are in tests/support.
#pragma once

#include <filesystem>
#include <string>

namespace zv::test {

// The built plugin framework <variant>/<name>.framework.
std::filesystem::path pluginFramework(const std::string& variant, const std::string& name);

// Copies a built plugin framework into `folder` (created when missing) and
// returns the copy's path. The copy is a new file, so it loads as a new image.
std::filesystem::path installPlugin(const std::string& variant, const std::string& name,
                                    const std::filesystem::path& folder);

// The canonical form of an existing path.
std::string canonicalPath(const std::filesystem::path& path);

} // namespace zv::test

// Temporary folders, installed test plugins and media files for the loader
// and import tests.
#pragma once

#include <filesystem>
#include <string>

namespace zv::test {

// A fresh folder under the system's temporary folder, removed with all its
// content when the object goes.
class temp_folder {
public:
    temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
    ~temp_folder();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The built plugin framework <variant>/<name>.framework.
std::filesystem::path pluginFramework(const std::string& variant, const std::string& name);

// Copies a built plugin framework into `folder` (created when missing) and
// returns the copy's path. The copy is a new file, so it loads as a new image.
std::filesystem::path installPlugin(const std::string& variant, const std::string& name,
                                    const std::filesystem::path& folder);

// Writes `text` to a new file.
void writeFile(const std::filesystem::path& path, const std::string& text);

// The canonical form of an existing path.
std::string canonicalPath(const std::filesystem::path& path);

} // namespace zv::test

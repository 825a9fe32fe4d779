// The five folders of the framework search, laid out in a temporary folder.
#pragma once

#include <array>
#include <filesystem>

#include "tests/support/plugins.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_platform.h"

namespace zv::test {

enum location { OWN_PRIVATE, BESIDE_MODULE, HOST_PRIVATE, USER_DOMAIN, LOCAL_DOMAIN };
inline constexpr const char* LOCATION_NAMES[] = {"own private", "beside module", "host private",
                                                 "user", "local"};

struct search_tree {
    temp_dir root;
    std::filesystem::path module = root / "mod/zv_config_mpa.framework";
    std::filesystem::path host = root / "Host.app";
    std::array<std::filesystem::path, 5> folders = {
        module / "Frameworks", root / "mod", host / "Contents/Frameworks",
        root / "home/Library/Frameworks", root / "local/Library/Frameworks"};

    search_tree() {
        std::filesystem::create_directories(module);
        std::filesystem::create_directories(host / "Contents/MacOS");
        for (const auto& folder : folders)
            std::filesystem::create_directories(folder);
    }

    test_locations locations(bool own_found = true) const {
        return {own_found ? module.string() : std::string(), host.string(),
                folders[USER_DOMAIN].string(), folders[LOCAL_DOMAIN].string()};
    }

    std::filesystem::path install(const std::string& variant, const std::string& name,
                                  location where) const {
        return installPlugin(variant, name, folders[where]);
    }
};

} // namespace zv::test

// What each command of mpa-config does with the module's load and save.
#include "host/commands.h"

#include <cstdio>

#include "host/arguments.h"
#include "host/output.h"
#include "host/stream_rules.h"

namespace zv::host {

int runInfo(const module_api& api, const command_input&) {
    char name[MPA_CONFIG_INFO_NAME_LENGTH + 1] = {};
    char version[MPA_CONFIG_INFO_VERSION_LENGTH + 1] = {};
    char platform[MPA_CONFIG_INFO_PLATFORM_LENGTH + 1] = {};
    module_info info;
    if (api.get_info(MPA_CONFIG_INFO_NAME, name) ||
        api.get_info(MPA_CONFIG_INFO_VERSION, version) ||
        api.get_info(MPA_CONFIG_INFO_PLATFORM, platform) ||
        api.get_info(MPA_CONFIG_INFO_WORD_0, &info.word0) ||
        api.get_info(MPA_CONFIG_INFO_WORD_1, &info.word1))
        return fail("the module's information query failed");
    info.name = name;
    info.version = version;
    info.platform = platform;
    info.module = api.path;
    printInfo(info);
    return kExitSuccess;
}

// With several files each table follows a line "==> FILE <==", and a file
// that fails does not stop the others.
int runShow(const module_api& api, const command_input& input) {
    const std::vector<std::string>& files = input.operands;
    const bool json = (input.options & optionBit(option_id::json)) != 0;
    int status = kExitSuccess;
    if (json) std::printf("[\n");
    for (size_t n = 0; n < files.size(); ++n) {
        const std::string& path = files[n];
        file_settings settings;
        std::string error;
        const bool loaded = loadSettings(api, path, settings, error);
        if (!loaded) {
            status = fail(error);
            error = moduleReason(api);
        }
        if (json) {
            printJsonObject(path, loaded ? &settings : nullptr, error, n + 1 == files.size());
        } else if (loaded) {
            if (files.size() > 1) std::printf("%s==> %s <==\n", n == 0 ? "" : "\n", path.c_str());
            printTable(settings);
        }
        std::fflush(stdout);
    }
    if (json) std::printf("]\n");
    return status;
}

int runGet(const module_api& api, const command_input& input) {
    const std::string& path = input.operands[0];
    file_settings settings;
    std::string error;
    if (!loadSettings(api, path, settings, error)) return fail(error);
    if (!settings.has(input.key)) return fail(path + ": holds no " + kKeys[input.key].key);
    std::printf("%d\n", settings.values.*kKeys[input.key].field);
    return kExitSuccess;
}

int runCheck(const module_api& api, const command_input& input) {
    int status = kExitSuccess;
    for (const std::string& path : input.operands) {
        file_settings settings;
        std::string error;
        if (!loadSettings(api, path, settings, error)) {
            status = fail(error);
            continue;
        }
        const std::vector<stream_problem> problems = streamProblems(settings);
        for (const stream_problem& p : problems)
            std::printf("%s: %s\n", path.c_str(), p.text.c_str());
        if (problems.empty()) std::printf("%s: ok\n", path.c_str());
        if (!problems.empty()) status = kExitFailure;
        std::fflush(stdout);
    }
    return status;
}

int runImport(const module_api& api, const command_input& input) {
    const std::string& from = input.operands[0];
    const std::string& out = input.operands[1];
    file_settings source;
    std::string error;
    if (!loadSettings(api, from, source, error)) return fail(error);
    // What the source lacks keeps the value the output file holds (or 0).
    file_settings target;
    if (source.present != kAllKeys) (void)loadSettings(api, out, target, error);
    for (size_t i = 0; i < kKeyCount; ++i)
        if (source.has(i)) target.values.*kKeys[i].field = source.values.*kKeys[i].field;
    if (!saveSettings(api, target.values, out, error)) return fail(error);
    return kExitSuccess;
}

int runSet(const module_api& api, const command_input& input) {
    const std::string& path = input.operands[0];
    file_settings settings;
    std::string error;
    // A file of one line holds no settings yet: they all start at 0.
    if (!loadSettings(api, path, settings, error) &&
        moduleStatus(api) != MPA_CONFIG_STATUS_NO_SETTINGS)
        return fail(error);
    key_set changed = 0;
    for (const assignment& change : input.changes) {
        settings.values.*kKeys[change.key].field = change.value;
        changed |= keyBit(change.key);
    }
    if ((input.options & optionBit(option_id::force)) == 0) {
        // The save writes all eleven: check them as the file will hold them,
        // and refuse only the faults that the change takes part in.
        settings.present = kAllKeys;
        int refused = kExitSuccess;
        for (const stream_problem& p : streamProblems(settings)) {
            if ((p.involves & changed) == 0) continue;
            refused = fail(path + ": " + p.text + " (--force sets it all the same)");
        }
        if (refused != kExitSuccess) return refused;
    }
    if (!saveSettings(api, settings.values, path, error)) return fail(error);
    return kExitSuccess;
}

bool checkGet(command_input& input, std::string& error) {
    input.key = keyIndex(input.operands[1]);
    if (input.key != kKeyCount) return true;
    error = unknownKey(input.operands[1]);
    return false;
}

bool checkSet(command_input& input, std::string& error) {
    for (size_t i = 1; i < input.operands.size(); ++i) {
        assignment change{};
        if (!parseAssignment(input.operands[i], change, error)) return false;
        input.changes.push_back(change);
    }
    return true;
}

} // namespace zv::host

// mpa-config: a host program for the configuration module. It loads the
// module's framework at run time, the way an encoder host does, and shows,
// imports and changes encoder settings through the module's three operations.
//
// The module answers only 0 or 1, so the reasons printed here are worked out
// from the arguments and the file system around a failed call.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pwd.h>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "api/mpa_config.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] = "usage: mpa-config [--module PATH] info\n"
                          "       mpa-config [--module PATH] show FILE [--json]\n"
                          "       mpa-config [--module PATH] import MEDIA OUT.cfg\n"
                          "       mpa-config [--module PATH] set FILE key=value...\n"
                          "       mpa-config --help\n";

constexpr char kHelp[] =
    "\n"
    "Shows and changes MPEG-1/2 audio encoder settings through the configuration\n"
    "module, loaded at run time like an encoder host loads it.\n"
    "\n"
    "Commands:\n"
    "  info                   the module's name, version, platform identifier and\n"
    "                         its two information integers\n"
    "  show FILE [--json]     the eleven settings of a configuration file (.cfg, .ini)\n"
    "                         or of the first MPEG-1/2 audio stream of a media file\n"
    "                         (.mpg .mpeg .m2p .m2t .ts .trp .mp2 .mpa .mp4 .m4p .mxf\n"
    "                         .ifo), as a table or as JSON; keys that a configuration\n"
    "                         file lacks are shown as not set (null in JSON)\n"
    "  import MEDIA OUT.cfg   reads the settings of a media file and saves them into a\n"
    "                         configuration file, keeping that file's other lines\n"
    "  set FILE key=value...  changes settings of an existing configuration file and\n"
    "                         keeps its other lines; the values are signed decimal\n"
    "                         integers, and keys the file lacked are added (as 0 when\n"
    "                         not given)\n"
    "\n"
    "Keys (section \"MPA Settings\"):\n"
    "  audio_type 1 MPEG-1, 2 MPEG-2; audio_frequency Hz; audio_mode 0 stereo,\n"
    "  1 joint stereo, 2 dual channel, 3 mono; audio_layer 1..3; psych_model;\n"
    "  audio_bitrate kbit/s; emphasis 0 none, 1 50/15 us, 3 CCITT J.17; extension;\n"
    "  error_protection 1 with CRC; copyright; original\n"
    "\n"
    "Options:\n"
    "  --module PATH          load the module from PATH instead of\n"
    "                         <program "
    "folder>/../Frameworks/zv_config_mpa.framework/zv_config_mpa\n"
    "  --help                 this text\n"
    "\n"
    "Exit status: 0 success, 1 the operation failed (the reason on standard error),\n"
    "2 bad arguments.\n";

struct setting_key {
    const char* key;
    int32_t mpa_settings::*field;
};

// The module's keys, in the order in which it writes them.
#define ZV_SETTINGS_KEY(name) {#name, &mpa_settings::name},
constexpr setting_key kKeys[] = {MPA_SETTINGS_FIELDS(ZV_SETTINGS_KEY)};
#undef ZV_SETTINGS_KEY
constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

struct module_api {
    std::string path; // the file that was loaded
    mpa_config_get_info_fn get_info = nullptr;
    mpa_config_load_fn load = nullptr;
    mpa_config_save_fn save = nullptr;
};

enum class file_kind { unsupported, config, media };

// The module's extension rules: the text from the path's last '.' on.
file_kind kindOf(const std::string& path) {
#define ZV_EXTENSION(text) text,
    static constexpr const char* config[] = {MPA_CONFIG_EXTENSIONS(ZV_EXTENSION)};
    static constexpr const char* media[] = {MPA_MEDIA_EXTENSIONS(ZV_EXTENSION)};
#undef ZV_EXTENSION
    size_t dot = path.rfind('.');
    if (dot == std::string::npos) return file_kind::unsupported;
    const char* extension = path.c_str() + dot;
    for (const char* e : config) {
        if (strcasecmp(extension, e) == 0) return file_kind::config;
    }
    for (const char* e : media) {
        if (strcasecmp(extension, e) == 0) return file_kind::media;
    }
    return file_kind::unsupported;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "mpa-config: %s\n", message.c_str());
    return kExitFailure;
}

int usageError(const std::string& message) {
    if (!message.empty()) std::fprintf(stderr, "mpa-config: %s\n", message.c_str());
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string defaultModulePath() {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return "../Frameworks/zv_config_mpa.framework/zv_config_mpa";
    buffer[length] = '\0';
    return folderOf(buffer) + "/../Frameworks/zv_config_mpa.framework/zv_config_mpa";
}

// Loads the module and its three operations; the library stays loaded until
// the program ends.
bool loadModule(const std::string& path, module_api& api, std::string& error) {
    // A name without a slash would make dlopen search the library path; the
    // user means the file of that name here.
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    void* image = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (image == nullptr) {
        const char* reason = dlerror();
        error = "cannot load the module " + path + ": " + (reason ? reason : "unknown error");
        return false;
    }
    auto entry = reinterpret_cast<mpa_config_get_api_fn>(dlsym(image, "MPAConfigGetAPIExt"));
    if (entry == nullptr) {
        error = path + " is not the configuration module (no MPAConfigGetAPIExt)";
        return false;
    }
    api.path = file;
    api.get_info = reinterpret_cast<mpa_config_get_info_fn>(entry(MPA_CONFIG_GET_INFO));
    api.load = reinterpret_cast<mpa_config_load_fn>(entry(MPA_CONFIG_LOAD));
    api.save = reinterpret_cast<mpa_config_save_fn>(entry(MPA_CONFIG_SAVE));
    if (!api.get_info || !api.load || !api.save) {
        error = "the module " + path + " does not offer all three operations";
        return false;
    }
    return true;
}

bool isFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Why a file that should be read is not there, or empty when it is.
std::string missingReason(const std::string& path) {
    if (!exists(path)) return path + ": no such file";
    if (isFolder(path)) return path + ": is a folder";
    if (access(path.c_str(), R_OK) != 0) return path + ": cannot be read";
    return "";
}

std::string saveFailureReason(const std::string& path) {
    std::string folder = folderOf(path);
    if (!isFolder(folder))
        return path + ": could not be written: folder " + folder + " does not exist";
    if (isFolder(path)) return path + ": could not be written: a folder is in the way";
    if (access(folder.c_str(), W_OK) != 0)
        return path + ": could not be written: folder " + folder + " is not writable";
    if (exists(path) && access(path.c_str(), R_OK) != 0)
        return path + ": could not be written: the existing file cannot be read";
    return path + ": could not be written (disk full, or the existing file holds a NUL byte or an "
                  "over-long line); it was left as it was";
}

// The folder of the nearest "*.framework" around `path`, or empty.
std::string enclosingFramework(const std::string& path) {
    std::string folder = path;
    for (size_t slash; (slash = folder.rfind('/')) != std::string::npos && slash > 0;) {
        folder.resize(slash);
        std::string name = folder.substr(folder.rfind('/') + 1);
        if (name.size() > 10 && name.ends_with(".framework")) return folder;
    }
    return "";
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// Whether a stream parser framework lies in one of the folders where the
// module looks for it, so that a failed import can be told apart from a
// missing parser.
bool parserInstalled(const std::string& module_path) {
    std::vector<std::string> folders;
    char real[PATH_MAX];
    if (realpath(module_path.c_str(), real) != nullptr) {
        std::string bundle = enclosingFramework(real);
        if (!bundle.empty()) {
            folders.push_back(bundle + "/Frameworks");
            folders.push_back(folderOf(bundle));
        }
    }
    ssize_t length = readlink("/proc/self/exe", real, sizeof real - 1);
    if (length > 0) {
        real[length] = '\0';
        std::string own = folderOf(real);
        constexpr std::string_view app_tail = "/Contents/MacOS";
        folders.push_back(own.ends_with(app_tail) ? folderOf(own) + "/Frameworks"
                                                  : own + "/Frameworks");
    }
    std::string home = homeFolder();
    if (!home.empty()) folders.push_back(home + "/Library/Frameworks");
    folders.push_back("/Library/Frameworks");
    for (const std::string& folder : folders) {
        for (const char* name : {"zv_multiread", "zv_streamread"}) {
            if (isFolder(folder + "/" + name + ".framework")) return true;
        }
    }
    return false;
}

int unsupported(const std::string& path) {
    return fail(path + ": unsupported extension (.cfg or .ini, or a media file such as .mpg, "
                       ".ts, .mp2, .mxf)");
}

// Fills settings from a file; present[i] tells whether key i was found. A
// configuration file is loaded twice over two different fills, so that a key
// counts as missing only when it left both fills alone.
int loadSettings(const module_api& api, const std::string& path, mpa_settings& settings,
                 bool present[kKeyCount]) {
    file_kind kind = kindOf(path);
    if (kind == file_kind::unsupported) return unsupported(path);
    std::string reason = missingReason(path);
    if (!reason.empty()) return fail(reason);

    mpa_settings low{};
    mpa_settings high{};
    for (const setting_key& k : kKeys) {
        low.*k.field = INT32_MIN;
        high.*k.field = INT32_MAX;
    }
    if (api.load(&low, path.c_str()) != 0) {
        if (kind == file_kind::media && !parserInstalled(api.path))
            return fail(path + ": no stream parser found (zv_multiread or zv_streamread)");
        if (kind == file_kind::media)
            return fail(path + ": the stream parser found no MPEG-1/2 audio stream in the file");
        return fail(path + ": holds no settings (a configuration file of one line at most)");
    }
    if (kind == file_kind::config && api.load(&high, path.c_str()) != 0)
        return fail(path + ": could not be read");
    for (size_t i = 0; i < kKeyCount; ++i) {
        int32_t value = low.*kKeys[i].field;
        present[i] =
            kind == file_kind::media || value != INT32_MIN || high.*kKeys[i].field != INT32_MAX;
        settings.*kKeys[i].field = present[i] ? value : 0;
    }
    return 0;
}

int runInfo(const module_api& api, const std::string& module_path) {
    char name[MPA_CONFIG_INFO_NAME_LENGTH + 1] = {};
    char version[MPA_CONFIG_INFO_VERSION_LENGTH + 1] = {};
    char platform[MPA_CONFIG_INFO_PLATFORM_LENGTH + 1] = {};
    int32_t word0 = -1;
    int32_t word1 = -1;
    if (api.get_info(MPA_CONFIG_INFO_NAME, name) ||
        api.get_info(MPA_CONFIG_INFO_VERSION, version) ||
        api.get_info(MPA_CONFIG_INFO_PLATFORM, platform) ||
        api.get_info(MPA_CONFIG_INFO_WORD_0, &word0) ||
        api.get_info(MPA_CONFIG_INFO_WORD_1, &word1))
        return fail("the module's information query failed");
    std::printf("name:      %s\n", name);
    std::printf("version:   %s\n", version);
    std::printf("platform:  %s\n", platform);
    std::printf("integers:  %d %d\n", word0, word1);
    std::printf("module:    %s\n", module_path.c_str());
    return 0;
}

void printTable(const mpa_settings& settings, const bool present[kKeyCount]) {
    for (size_t i = 0; i < kKeyCount; ++i) {
        if (present[i])
            std::printf("%-18s%d\n", kKeys[i].key, settings.*kKeys[i].field);
        else
            std::printf("%-18s(not set)\n", kKeys[i].key);
    }
}

void printJson(const mpa_settings& settings, const bool present[kKeyCount]) {
    std::printf("{\n");
    for (size_t i = 0; i < kKeyCount; ++i) {
        const char* comma = i + 1 < kKeyCount ? "," : "";
        if (present[i])
            std::printf("  \"%s\": %d%s\n", kKeys[i].key, settings.*kKeys[i].field, comma);
        else
            std::printf("  \"%s\": null%s\n", kKeys[i].key, comma);
    }
    std::printf("}\n");
}

int runShow(const module_api& api, const std::string& path, bool json) {
    mpa_settings settings{};
    bool present[kKeyCount] = {};
    if (int status = loadSettings(api, path, settings, present)) return status;
    if (json)
        printJson(settings, present);
    else
        printTable(settings, present);
    return 0;
}

int save(const module_api& api, mpa_settings& settings, const std::string& path) {
    if (kindOf(path) != file_kind::config)
        return fail(path + ": settings are saved only to .cfg or .ini files");
    if (api.save(&settings, path.c_str()) != 0) return fail(saveFailureReason(path));
    return 0;
}

int runImport(const module_api& api, const std::string& media, const std::string& out) {
    if (kindOf(media) != file_kind::media) {
        if (kindOf(media) == file_kind::config)
            return fail(media + ": not a media file (use show for configuration files)");
        return unsupported(media);
    }
    if (kindOf(out) != file_kind::config)
        return fail(out + ": settings are saved only to .cfg or .ini files");
    mpa_settings settings{};
    bool present[kKeyCount] = {};
    if (int status = loadSettings(api, media, settings, present)) return status;
    return save(api, settings, out);
}

struct assignment {
    size_t key;
    int32_t value;
};

// Parses "key=value" with a known key and a signed 32-bit decimal value.
bool parseAssignment(const std::string& text, assignment& out, std::string& error) {
    size_t equals = text.find('=');
    if (equals == std::string::npos) {
        error = "expected key=value, got '" + text + "'";
        return false;
    }
    std::string key = text.substr(0, equals);
    std::string value = text.substr(equals + 1);
    out.key = kKeyCount;
    for (size_t i = 0; i < kKeyCount; ++i) {
        if (strcasecmp(key.c_str(), kKeys[i].key) == 0) out.key = i;
    }
    if (out.key == kKeyCount) {
        error = "unknown key '" + key + "' (see mpa-config --help for the keys)";
        return false;
    }
    errno = 0;
    char* end = nullptr;
    long long number = std::strtoll(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno != 0 || number < INT32_MIN || number > INT32_MAX) {
        error =
            "the value of " + key + " must be a signed 32-bit decimal integer, got '" + value + "'";
        return false;
    }
    out.value = static_cast<int32_t>(number);
    return true;
}

int runSet(const module_api& api, const std::string& path, const std::vector<assignment>& changes) {
    if (kindOf(path) != file_kind::config)
        return fail(path + ": set changes only .cfg or .ini files");
    std::string reason = missingReason(path);
    if (!reason.empty()) return fail(reason);
    mpa_settings settings{};
    // A file of one line holds no settings yet: start them all at 0.
    (void)api.load(&settings, path.c_str());
    for (const assignment& change : changes)
        settings.*kKeys[change.key].field = change.value;
    return save(api, settings, path);
}

struct arguments {
    std::string module;
    std::vector<std::string> words;
    bool help = false;
    bool json = false;
};

bool parseArguments(int argc, char** argv, arguments& args, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        if (word == "--help" || word == "-h") {
            args.help = true;
        } else if (word == "--json") {
            args.json = true;
        } else if (word == "--module") {
            if (i + 1 >= argc) {
                error = "--module needs a path";
                return false;
            }
            args.module = argv[++i];
        } else if (word.starts_with("--module=")) {
            args.module = std::string(word.substr(9));
        } else if (word.starts_with("--")) {
            error = "unknown option " + std::string(word);
            return false;
        } else {
            args.words.emplace_back(word);
        }
    }
    return true;
}

// Checks the command's words before anything is loaded.
bool checkCommand(const arguments& args, std::vector<assignment>& changes, std::string& error) {
    const std::vector<std::string>& w = args.words;
    if (w.empty()) return false;
    const std::string& command = w[0];
    if (args.json && command != "show") {
        error = "--json goes with show only";
        return false;
    }
    if (command == "info") return w.size() == 1;
    if (command == "show") return w.size() == 2;
    if (command == "import") return w.size() == 3;
    if (command != "set") {
        error = "unknown command '" + command + "'";
        return false;
    }
    if (w.size() < 3) return false;
    for (size_t i = 2; i < w.size(); ++i) {
        assignment change{};
        if (!parseAssignment(w[i], change, error)) return false;
        changes.push_back(change);
    }
    return true;
}

int run(int argc, char** argv) {
    arguments args;
    std::string error;
    if (!parseArguments(argc, argv, args, error)) return usageError(error);
    if (args.help) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    std::vector<assignment> changes;
    if (!checkCommand(args, changes, error)) return usageError(error);

    std::string module_path = args.module.empty() ? defaultModulePath() : args.module;
    module_api api;
    if (!loadModule(module_path, api, error)) return fail(error);

    const std::vector<std::string>& w = args.words;
    if (w[0] == "info") return runInfo(api, module_path);
    if (w[0] == "show") return runShow(api, w[1], args.json);
    if (w[0] == "import") return runImport(api, w[1], w[2]);
    return runSet(api, w[1], changes);
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (...) {
        std::fputs("mpa-config: out of memory\n", stderr);
        return kExitFailure;
    }
}

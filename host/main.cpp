// mpa-config: a host program for the configuration module. It loads the
// module's framework at run time, the way an encoder host does, and shows,
// checks, imports and changes encoder settings through the module's
// operations. Why a file failed is the module's own reason, from its status
// operation: nothing here knows file kinds or where the stream parser lies.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <string_view>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "api/mpa_config.h"
#include "host/settings_keys.h"
#include "host/stream_rules.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] = "Usage: mpa-config [--module PATH] info\n"
                          "  or:  mpa-config [--module PATH] show [--json] FILE...\n"
                          "  or:  mpa-config [--module PATH] get FILE KEY\n"
                          "  or:  mpa-config [--module PATH] check FILE...\n"
                          "  or:  mpa-config [--module PATH] import FILE OUT.cfg\n"
                          "  or:  mpa-config [--module PATH] set [--force] FILE key=value...\n"
                          "  or:  mpa-config --help | --version\n";

constexpr char kHelp[] =
    "\n"
    "Shows, checks and changes MPEG-1/2 audio encoder settings through the\n"
    "configuration module, loaded at run time the way an encoder host loads it.\n"
    "\n"
    "Commands:\n"
    "  info                   the module's name, version, platform identifier and\n"
    "                         its two information integers\n"
    "  show FILE...           the eleven settings of each file: a configuration file\n"
    "                         (.cfg, .ini) or the first MPEG-1/2 audio stream of a\n"
    "                         media file (such as .mpg, .ts, .mp2, .mxf). A setting\n"
    "                         that a file lacks is shown as -, a bitrate of 0 as\n"
    "                         free format. With several files each table follows a\n"
    "                         line ==> FILE <==, and a file that fails does not stop\n"
    "                         the others (the stream parser reads every media format\n"
    "                         itself: no libav is needed at run time)\n"
    "  get FILE KEY           the value of one setting; fails when the file lacks it\n"
    "  check FILE...          reports each setting that no MPEG-1/2 audio stream can\n"
    "                         have, one line FILE: KEY VALUE: WHY per fault, or\n"
    "                         FILE: ok\n"
    "  import FILE OUT.cfg    copies the settings of a media file (or of another\n"
    "                         configuration file) into a configuration file and keeps\n"
    "                         that file's other lines\n"
    "  set FILE key=value...  changes settings of an existing configuration file and\n"
    "                         keeps its other lines; values are signed decimal\n"
    "                         integers, keys the file lacked are added (as 0 when not\n"
    "                         given), and a value that check would report is refused\n"
    "\n"
    "Keys (section [MPA Settings]):\n"
    "  audio_type 1 MPEG-1, 2 MPEG-2; audio_frequency Hz; audio_mode 0 stereo,\n"
    "  1 joint stereo, 2 dual channel, 3 mono; audio_layer 1..3; psych_model;\n"
    "  audio_bitrate kbit/s, 0 free format; emphasis 0 none, 1 50/15 us, 3 CCITT\n"
    "  J.17; extension; error_protection 1 with CRC; copyright; original\n"
    "\n"
    "Options:\n"
    "  --json                 show prints one JSON array: per file an object with\n"
    "                         its \"file\", its settings (null where the file lacks\n"
    "                         one) and \"free_format\", or with its \"error\"\n"
    "  --force                set writes values that check would report\n"
    "  --module PATH          load the module from PATH instead of\n"
    "                         <program "
    "folder>/../Frameworks/zv_config_mpa.framework/zv_config_mpa\n"
    "  --                     ends the options: every later argument is a command,\n"
    "                         file, key or value\n"
    "  --help                 this text\n"
    "  --version              the program's version\n"
    "\n"
    "Exit status:\n"
    "  0                      success\n"
    "  1                      a file failed (the reason on standard error) or check\n"
    "                         found a fault (on standard output)\n"
    "  2                      bad arguments\n";

struct module_api {
    std::string path; // the file that was loaded
    mpa_config_get_info_fn get_info = nullptr;
    mpa_config_load_fn load = nullptr;
    mpa_config_save_fn save = nullptr;
    mpa_config_status_fn status = nullptr;

    // The module's reason for this thread's last load or save.
    std::string reason() const {
        char text[1024];
        (void)status(text, sizeof text);
        return text;
    }
    int32_t lastCode() const { return status(nullptr, 0); }
};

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

// Loads the module and its operations; the library stays loaded until the
// program ends.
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
    api.status = reinterpret_cast<mpa_config_status_fn>(entry(MPA_CONFIG_GET_STATUS));
    if (!api.get_info || !api.load || !api.save || !api.status) {
        error = "the module " + path + " does not offer all four operations";
        return false;
    }
    return true;
}

// Reads the settings of a file and which of them it holds; on failure the
// module's reason, with the path. A load keeps the fields whose keys a file
// lacks, so a field that still holds its fill after a load from a record of
// lowest values, and again after one from a record of highest values, is
// missing. Most files tell after the first load.
bool loadSettings(const module_api& api, const std::string& path, file_settings& out,
                  std::string& error) {
    mpa_settings low{};
    for (const setting_key& k : kKeys)
        low.*k.field = INT32_MIN;
    if (api.load(&low, path.c_str()) != 0) {
        error = path + ": " + api.reason();
        return false;
    }
    out = file_settings{};
    bool ambiguous = false;
    for (size_t i = 0; i < kKeyCount; ++i) {
        if (low.*kKeys[i].field != INT32_MIN) out.present |= key_set{1} << i;
        ambiguous |= low.*kKeys[i].field == INT32_MIN;
    }
    if (ambiguous) {
        mpa_settings high{};
        for (const setting_key& k : kKeys)
            high.*k.field = INT32_MAX;
        if (api.load(&high, path.c_str()) != 0) {
            error = path + ": " + api.reason();
            return false;
        }
        for (size_t i = 0; i < kKeyCount; ++i)
            if (high.*kKeys[i].field != INT32_MAX) out.present |= key_set{1} << i;
    }
    for (size_t i = 0; i < kKeyCount; ++i)
        if ((out.present & (key_set{1} << i)) != 0)
            out.values.*kKeys[i].field = low.*kKeys[i].field;
    return true;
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

bool isPresent(const file_settings& settings, size_t i) {
    return (settings.present & (key_set{1} << i)) != 0;
}

void printTable(const file_settings& settings) {
    for (size_t i = 0; i < kKeyCount; ++i) {
        std::printf("%-18s", kKeys[i].key);
        if (!isPresent(settings, i)) {
            std::puts("-");
            continue;
        }
        const bool free_format =
            kKeys[i].field == &mpa_settings::audio_bitrate && isFreeFormat(settings);
        std::printf("%d%s\n", settings.values.*kKeys[i].field, free_format ? " (free format)" : "");
    }
}

// A JSON string: quotes, backslashes and control characters escaped; other
// bytes, a path's own encoding included, pass as they are.
std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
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
            if (isPresent(*settings, i))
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

int runShow(const module_api& api, const std::vector<std::string>& files, bool json) {
    int status = 0;
    if (json) std::printf("[\n");
    for (size_t n = 0; n < files.size(); ++n) {
        const std::string& path = files[n];
        file_settings settings;
        std::string error;
        const bool loaded = loadSettings(api, path, settings, error);
        if (!loaded) {
            status = fail(error);
            error = api.reason();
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

// The key named, compared without regard to case, or kKeyCount.
size_t keyIndex(const std::string& key) {
    for (size_t i = 0; i < kKeyCount; ++i)
        if (strcasecmp(key.c_str(), kKeys[i].key) == 0) return i;
    return kKeyCount;
}

std::string unknownKey(const std::string& key) {
    return "unknown key '" + key + "' (see mpa-config --help for the keys)";
}

int runGet(const module_api& api, const std::string& path, size_t key) {
    file_settings settings;
    std::string error;
    if (!loadSettings(api, path, settings, error)) return fail(error);
    if (!isPresent(settings, key)) return fail(path + ": holds no " + kKeys[key].key);
    std::printf("%d\n", settings.values.*kKeys[key].field);
    return 0;
}

int runCheck(const module_api& api, const std::vector<std::string>& files) {
    int status = 0;
    for (const std::string& path : files) {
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

int save(const module_api& api, mpa_settings& settings, const std::string& path) {
    if (api.save(&settings, path.c_str()) != 0) return fail(path + ": " + api.reason());
    return 0;
}

int runImport(const module_api& api, const std::string& from, const std::string& out) {
    file_settings source;
    std::string error;
    if (!loadSettings(api, from, source, error)) return fail(error);
    // What the source lacks keeps the value the output file holds (or 0).
    file_settings target;
    if (source.present != (key_set{1} << kKeyCount) - 1)
        (void)loadSettings(api, out, target, error);
    for (size_t i = 0; i < kKeyCount; ++i)
        if (isPresent(source, i)) target.values.*kKeys[i].field = source.values.*kKeys[i].field;
    return save(api, target.values, out);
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
    out.key = keyIndex(key);
    if (out.key == kKeyCount) {
        error = unknownKey(key);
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

int runSet(const module_api& api, const std::string& path, const std::vector<assignment>& changes,
           bool force) {
    file_settings settings;
    std::string error;
    // A file of one line holds no settings yet: they all start at 0.
    if (!loadSettings(api, path, settings, error) &&
        api.lastCode() != MPA_CONFIG_STATUS_NO_SETTINGS)
        return fail(error);
    key_set changed = 0;
    for (const assignment& change : changes) {
        settings.values.*kKeys[change.key].field = change.value;
        changed |= key_set{1} << change.key;
    }
    if (!force) {
        // The save writes all eleven: check them as the file will hold them,
        // and refuse only the faults that the change takes part in.
        settings.present = (key_set{1} << kKeyCount) - 1;
        int refused = 0;
        for (const stream_problem& p : streamProblems(settings)) {
            if ((p.involves & changed) == 0) continue;
            refused = fail(path + ": " + p.text + " (--force sets it all the same)");
        }
        if (refused != 0) return refused;
    }
    return save(api, settings.values, path);
}

struct arguments {
    std::string module;
    std::vector<std::string> words;
    bool help = false;
    bool version = false;
    bool json = false;
    bool force = false;
};

bool parseArguments(int argc, char** argv, arguments& args, std::string& error) {
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        if (!options || !word.starts_with("-") || word == "-") {
            args.words.emplace_back(word);
        } else if (word == "--") {
            options = false;
        } else if (word == "--help" || word == "-h") {
            args.help = true;
        } else if (word == "--version") {
            args.version = true;
        } else if (word == "--json") {
            args.json = true;
        } else if (word == "--force") {
            args.force = true;
        } else if (word == "--module") {
            if (i + 1 >= argc) {
                error = "--module needs a path";
                return false;
            }
            args.module = argv[++i];
        } else if (word.starts_with("--module=")) {
            args.module = std::string(word.substr(9));
        } else {
            error = "unknown option " + std::string(word);
            return false;
        }
    }
    return true;
}

// What a command takes: its words after the command, at least and at most.
struct command_shape {
    const char* name;
    size_t least;
    size_t most;
    const char* wants; // said when the count is wrong
};

constexpr size_t kAny = SIZE_MAX;
constexpr command_shape kCommands[] = {
    {"info", 0, 0, "info takes no arguments"},
    {"show", 1, kAny, "show needs at least one FILE"},
    {"get", 2, 2, "get needs a FILE and a KEY"},
    {"check", 1, kAny, "check needs at least one FILE"},
    {"import", 2, 2, "import needs a FILE to read and an OUT.cfg to write"},
    {"set", 2, kAny, "set needs a FILE and at least one key=value"},
};

// Checks the command's words before anything is loaded.
bool checkCommand(const arguments& args, std::vector<assignment>& changes, size_t& key,
                  std::string& error) {
    const std::vector<std::string>& w = args.words;
    if (w.empty()) {
        error = "no command given";
        return false;
    }
    const command_shape* shape = nullptr;
    for (const command_shape& c : kCommands)
        if (w[0] == c.name) shape = &c;
    if (shape == nullptr) {
        error = "unknown command '" + w[0] + "'";
        return false;
    }
    const size_t count = w.size() - 1;
    if (count < shape->least || count > shape->most) {
        error = std::string(shape->wants) + ", got " + std::to_string(count) +
                (count == 1 ? " argument" : " arguments");
        return false;
    }
    if (args.json && w[0] != "show") {
        error = "--json goes with show only";
        return false;
    }
    if (args.force && w[0] != "set") {
        error = "--force goes with set only";
        return false;
    }
    if (w[0] == "get") {
        key = keyIndex(w[2]);
        if (key == kKeyCount) {
            error = unknownKey(w[2]);
            return false;
        }
    }
    if (w[0] == "set") {
        for (size_t i = 2; i < w.size(); ++i) {
            assignment change{};
            if (!parseAssignment(w[i], change, error)) return false;
            changes.push_back(change);
        }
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
    if (args.version) {
        std::printf("mpa-config %s\n", MPA_CONFIG_VERSION);
        return 0;
    }
    std::vector<assignment> changes;
    size_t key = kKeyCount;
    if (!checkCommand(args, changes, key, error)) return usageError(error);

    std::string module_path = args.module.empty() ? defaultModulePath() : args.module;
    module_api api;
    if (!loadModule(module_path, api, error)) return fail(error);

    const std::vector<std::string>& w = args.words;
    const std::vector<std::string> files(w.begin() + 1, w.end());
    if (w[0] == "info") return runInfo(api, module_path);
    if (w[0] == "show") return runShow(api, files, args.json);
    if (w[0] == "get") return runGet(api, w[1], key);
    if (w[0] == "check") return runCheck(api, files);
    if (w[0] == "import") return runImport(api, w[1], w[2]);
    return runSet(api, w[1], changes, args.force);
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

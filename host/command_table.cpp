// The command and option tables of mpa-config, the help's other paragraphs,
// and the dispatch from the command line to a command's handler.
#include "host/command_table.h"

#include <cstdio>

#include "host/arguments.h"
#include "host/commands.h"
#include "host/help.h"
#include "host/output.h"

namespace zv::host {
namespace {

const option kOptions[] = {
    {option_id::json, option_place::command, "--json", nullptr, nullptr,
     "show prints one JSON array: per file an object with\n"
     "its \"file\", its settings (null where the file lacks\n"
     "one) and \"free_format\", or with its \"error\""},
    {option_id::force, option_place::command, "--force", nullptr, nullptr,
     "set writes values that check would report"},
    {option_id::module, option_place::program, "--module", nullptr, "PATH",
     "load the module from PATH instead of\n<program folder>/" + std::string(kModuleFromProgram)},
    {option_id::end_of_options, option_place::syntax, "--", nullptr, nullptr,
     "ends the options: every later argument is a command,\n"
     "file, key or value"},
    {option_id::help, option_place::alone, "--help", "-h", nullptr, "this text"},
    {option_id::version, option_place::alone, "--version", nullptr, nullptr,
     "the program's version"},
};

constexpr command kCommands[] = {
    {.name = "info",
     .options = 0,
     .operands = "",
     .least = 0,
     .most = 0,
     .wants = "info takes no arguments",
     .help = "the module's name, version, platform identifier and\n"
             "its two information integers",
     .check = nullptr,
     .run = runInfo},
    {.name = "show",
     .options = optionBit(option_id::json),
     .operands = "FILE...",
     .least = 1,
     .most = kAnyCount,
     .wants = "show needs at least one FILE",
     .help = "the eleven settings of each file: a configuration file\n"
             "(.cfg, .ini) or the first MPEG-1/2 audio stream of a\n"
             "media file (such as .mpg, .ts, .mp2, .mxf). A setting\n"
             "that a file lacks is shown as -, a bitrate of 0 as\n"
             "free format. With several files each table follows a\n"
             "line ==> FILE <==, and a file that fails does not stop\n"
             "the others (the stream parser reads every media format\n"
             "itself: no libav is needed at run time)",
     .check = nullptr,
     .run = runShow},
    {.name = "get",
     .options = 0,
     .operands = "FILE KEY",
     .least = 2,
     .most = 2,
     .wants = "get needs a FILE and a KEY",
     .help = "the value of one setting; fails when the file lacks it",
     .check = checkGet,
     .run = runGet},
    {.name = "check",
     .options = 0,
     .operands = "FILE...",
     .least = 1,
     .most = kAnyCount,
     .wants = "check needs at least one FILE",
     .help = "reports each setting that no MPEG-1/2 audio stream can\n"
             "have, one line FILE: KEY VALUE: WHY per fault, or\n"
             "FILE: ok",
     .check = nullptr,
     .run = runCheck},
    {.name = "import",
     .options = 0,
     .operands = "FILE OUT.cfg",
     .least = 2,
     .most = 2,
     .wants = "import needs a FILE to read and an OUT.cfg to write",
     .help = "copies the settings of a media file (or of another\n"
             "configuration file) into a configuration file and keeps\n"
             "that file's other lines",
     .check = nullptr,
     .run = runImport},
    {.name = "set",
     .options = optionBit(option_id::force),
     .operands = "FILE key=value...",
     .least = 2,
     .most = kAnyCount,
     .wants = "set needs a FILE and at least one key=value",
     .help = "changes settings of an existing configuration file and\n"
             "keeps its other lines; values are signed decimal\n"
             "integers, keys the file lacked are added (as 0 when not\n"
             "given), and a value that check would report is refused",
     .check = checkSet,
     .run = runSet},
};

const help_row kStatuses[] = {
    {std::to_string(kExitSuccess), "success"},
    {std::to_string(kExitFailure), "a file failed (the reason on standard error) or check\n"
                                   "found a fault (on standard output)"},
    {std::to_string(kExitUsage), "bad arguments"},
};

const help_page kHelpPage = {
    .about = "Shows, checks and changes MPEG-1/2 audio encoder settings through the\n"
             "configuration module, loaded at run time the way an encoder host loads it.\n",
    .keys = "Keys (section [" MPA_SETTINGS_SECTION "]):\n"
            "  audio_type 1 MPEG-1, 2 MPEG-2; audio_frequency Hz; audio_mode 0 stereo,\n"
            "  1 joint stereo, 2 dual channel, 3 mono; audio_layer 1..3; psych_model;\n"
            "  audio_bitrate kbit/s, 0 free format; emphasis 0 none, 1 50/15 us, 3 CCITT\n"
            "  J.17; extension; error_protection 1 with CRC; copyright; original\n",
    .statuses = kStatuses,
};

bool given(const arguments& args, option_id id) {
    return (args.given & optionBit(id)) != 0;
}

// The error, then the failing command's synopsis, or the whole usage when no
// command is known.
int usageError(const std::string& message, const command* chosen) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, message.c_str());
    const std::string usage =
        chosen != nullptr ? commandUsage(*chosen, kOptions) : usageText(kCommands, kOptions);
    std::fputs(usage.c_str(), stderr);
    return kExitUsage;
}

} // namespace

int runProgram(int argc, char** argv) {
    arguments args;
    std::string error;
    const bool parsed = parseArguments(argc, argv, kOptions, args, error);
    const command* chosen = args.words.empty() ? nullptr : findCommand(kCommands, args.words[0]);
    if (!parsed) return usageError(error, chosen);
    if (given(args, option_id::help)) {
        std::fputs(helpText(kCommands, kOptions, kHelpPage).c_str(), stdout);
        return kExitSuccess;
    }
    if (given(args, option_id::version)) {
        std::printf("%s %s\n", kProgramName, MPA_CONFIG_VERSION);
        return kExitSuccess;
    }
    if (args.words.empty()) return usageError("no command given", nullptr);
    if (chosen == nullptr) return usageError("unknown command '" + args.words[0] + "'", nullptr);

    command_input input;
    input.operands.assign(args.words.begin() + 1, args.words.end());
    input.options = args.given;
    if (!checkArguments(*chosen, kCommands, kOptions, args, error) ||
        (chosen->check != nullptr && !chosen->check(input, error)))
        return usageError(error, chosen);

    module_api api;
    if (!loadModule(args.module.empty() ? defaultModulePath() : args.module, api, error))
        return fail(error);
    return chosen->run(api, input);
}

} // namespace zv::host

// The installed mpa-config program, run as a user runs it: exit codes,
// standard output and the one-line errors on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <vector>

#include "tests/support/module.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_file.h"

namespace {

using namespace zv::test;

struct result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, got);
    close(fd);
    return text;
}

// Runs the installed program with the arguments, stdin from /dev/null, in
// the folder `cwd` when one is given.
result run(std::vector<std::string> args,
           const std::string& program = (stageDir() / "bin/mpa-config").string(),
           const std::string& cwd = "") {
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    result r;
    // Outputs are small: reading one pipe to its end cannot block the other.
    r.out = drain(out[0]);
    r.err = drain(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool oneLine(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1;
}

const std::string kSample = ZV_SOURCE_DIR "/samples/settings.cfg";

constexpr char kSampleTable[] = "audio_type        1\n"
                                "audio_frequency   48000\n"
                                "audio_mode        1\n"
                                "audio_layer       2\n"
                                "psych_model       2\n"
                                "audio_bitrate     256\n"
                                "emphasis          0\n"
                                "extension         0\n"
                                "error_protection  1\n"
                                "copyright         0\n"
                                "original          1\n";

std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args)
        text += a + " ";
    return text;
}

TEST(MpaConfig, BadArgumentsSayWhatIsWrongAndExit2) {
    struct bad {
        std::vector<std::string> args;
        const char* says;
    };
    const bad cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"info", "extra"}, "info takes no arguments, got 1 argument"},
        {{"show"}, "show needs at least one FILE, got 0 arguments"},
        {{"get", "a.cfg"}, "get needs a FILE and a KEY, got 1 argument"},
        {{"get", "a.cfg", "audio_layer", "x"}, "get needs a FILE and a KEY, got 3 arguments"},
        {{"get", "a.cfg", "bitrate"}, "unknown key 'bitrate'"},
        {{"check"}, "check needs at least one FILE, got 0 arguments"},
        {{"import", "a.mpg"}, "import needs a FILE to read and an OUT.cfg to write, got 1"},
        {{"set", "a.cfg"}, "set needs a FILE and at least one key=value, got 1 argument"},
        {{"set", "a.cfg", "audio_bitrate"}, "expected key=value, got 'audio_bitrate'"},
        {{"set", "a.cfg", "bitrate=128"}, "unknown key 'bitrate'"},
        {{"set", "a.cfg", "audio_bitrate=128k"}, "signed 32-bit decimal integer, got '128k'"},
        {{"set", "a.cfg", "audio_bitrate=4294967296"}, "got '4294967296'"},
        {{"set", "a.cfg", "audio_bitrate="}, "got ''"},
        {{"info", "--json"}, "--json goes with show only"},
        {{"show", "a.cfg", "--force"}, "--force goes with set only"},
        {{"--module"}, "--module needs a path"},
        {{"--verbose", "info"}, "unknown option --verbose"},
    };
    for (const bad& c : cases) {
        SCOPED_TRACE(joined(c.args));
        result r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.find("mpa-config: "), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Usage: mpa-config"), std::string::npos);
        EXPECT_TRUE(r.out.empty());
    }
}

// A command named but given wrongly: the error, that command's synopsis and
// where to read more. With no command known, the error and the whole usage.
TEST(MpaConfig, UsageErrorsShowTheFailingCommandsSynopsis) {
    const std::string kHint = "Try 'mpa-config --help' for more information.\n";
    const std::string kWholeUsage = "Usage: mpa-config [--module PATH] info\n"
                                    "  or:  mpa-config [--module PATH] show [--json] FILE...\n"
                                    "  or:  mpa-config [--module PATH] get FILE KEY\n"
                                    "  or:  mpa-config [--module PATH] check FILE...\n"
                                    "  or:  mpa-config [--module PATH] import FILE OUT.cfg\n"
                                    "  or:  mpa-config [--module PATH] set [--force] FILE "
                                    "key=value...\n"
                                    "  or:  mpa-config --help | --version\n";
    struct usage_case {
        std::vector<std::string> args;
        std::string err;
    };
    const usage_case cases[] = {
        {{"info", "extra"},
         "mpa-config: info takes no arguments, got 1 argument\n"
         "Usage: mpa-config [--module PATH] info\n" +
             kHint},
        {{"get", "a.cfg"},
         "mpa-config: get needs a FILE and a KEY, got 1 argument\n"
         "Usage: mpa-config [--module PATH] get FILE KEY\n" +
             kHint},
        {{"info", "--json"},
         "mpa-config: --json goes with show only\n"
         "Usage: mpa-config [--module PATH] info\n" +
             kHint},
        {{"set", "a.cfg", "layer=2"},
         "mpa-config: unknown key 'layer' (see mpa-config --help for the keys)\n"
         "Usage: mpa-config [--module PATH] set [--force] FILE key=value...\n" +
             kHint},
        // An unknown option does not hide the command after it.
        {{"--verbose", "show", "a.cfg"},
         "mpa-config: unknown option --verbose\n"
         "Usage: mpa-config [--module PATH] show [--json] "
         "FILE...\n" +
             kHint},
        {{"import", "a.mpg", "--module"},
         "mpa-config: --module needs a path\n"
         "Usage: mpa-config [--module PATH] import FILE "
         "OUT.cfg\n" +
             kHint},
        {{}, "mpa-config: no command given\n" + kWholeUsage},
        {{"frobnicate", "a.cfg"}, "mpa-config: unknown command 'frobnicate'\n" + kWholeUsage},
        {{"--module"}, "mpa-config: --module needs a path\n" + kWholeUsage},
    };
    for (const usage_case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        result r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(r.out.empty());
    }
}

// The spellings the help does not list: -h for --help, --module=PATH.
TEST(MpaConfig, ShortHelpAndJoinedModuleValue) {
    result help = run({"--help"});
    result short_help = run({"-h"});
    EXPECT_EQ(short_help.status, 0);
    EXPECT_EQ(short_help.out, help.out);

    const std::string module = stagedModule().string();
    result joined_value = run({"--module=" + module, "info"});
    EXPECT_EQ(joined_value.status, 0) << joined_value.err;
    EXPECT_NE(joined_value.out.find("module:    " + module + "\n"), std::string::npos)
        << joined_value.out;
    result missing = run({"--module=/no/such/module", "info"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.find("mpa-config: cannot load the module /no/such/module: "), 0u)
        << missing.err;
}

TEST(MpaConfig, HelpAndVersion) {
    result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* word :
         {"info", "show [--json] FILE...", "get FILE KEY", "check FILE...", "import FILE OUT.cfg",
          "set [--force] FILE key=value...", "--module PATH", "--version", "audio_bitrate"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;

    // The version is the program's own: no module is loaded for it.
    result version = run({"--module", "/no/such/module", "--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "mpa-config " MPA_CONFIG_VERSION "\n");
}

// The manual page is made from --help by the build: what the help says, the
// installed page says.
TEST(MpaConfig, ManualPageIsInstalledFromTheHelp) {
    std::string page = readFile(stageDir() / "share/man/man1/mpa-config.1");
    ASSERT_FALSE(page.empty());
    EXPECT_NE(page.find(".TH MPA-CONFIG \"1\""), std::string::npos);
    EXPECT_NE(page.find("mpa-config " MPA_CONFIG_VERSION), std::string::npos);
    result help = run({"--help"});
    // help2man writes each '-' as "\-".
    for (const char* option : {"\\-\\-json", "\\-\\-force", "\\-\\-module", "\\-\\-version"})
        EXPECT_NE(page.find(option), std::string::npos) << option;
    for (const char* text : {"check FILE...", "get FILE KEY", "import FILE OUT.cfg"}) {
        ASSERT_NE(help.out.find(text), std::string::npos) << text;
        EXPECT_NE(page.find(text), std::string::npos) << text;
    }
}

TEST(MpaConfig, InfoShowsTheModulesAnswers) {
    result r = run({"info"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("name:      Zelmorivant MPEG-1/2 Audio Encoder Configuration Module\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("version:   " MPA_CONFIG_VERSION "\n"), std::string::npos);
    EXPECT_NE(r.out.find("platform:  ZVPLATFORM_IA32\n"), std::string::npos);
    EXPECT_NE(r.out.find("integers:  0 1\n"), std::string::npos);

    // Started through a link elsewhere, it still finds the framework beside
    // its own folder.
    temp_dir dir;
    fs::create_symlink(stageDir() / "bin/mpa-config", dir.path() / "mpa-config");
    result linked = run({"info"}, dir / "mpa-config");
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(linked.out, r.out);

    // A module named without a folder is the file of that name in the
    // working folder, not a library somewhere on the search path.
    result here = run({"--module", "zv_config_mpa", "info"}, stageDir() / "bin/mpa-config",
                      stagedFramework());
    EXPECT_EQ(here.status, 0) << here.err;
    EXPECT_NE(here.out.find("module:    zv_config_mpa\n"), std::string::npos) << here.out;
}

TEST(MpaConfig, ShowsTheSampleAsTableAndJson) {
    result table = run({"show", kSample});
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.out, kSampleTable);
    result json = run({"show", kSample, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, "[\n"
                        "  {\n"
                        "    \"file\": \"" +
                            kSample +
                            "\",\n"
                            "    \"audio_type\": 1,\n"
                            "    \"audio_frequency\": 48000,\n"
                            "    \"audio_mode\": 1,\n"
                            "    \"audio_layer\": 2,\n"
                            "    \"psych_model\": 2,\n"
                            "    \"audio_bitrate\": 256,\n"
                            "    \"emphasis\": 0,\n"
                            "    \"extension\": 0,\n"
                            "    \"error_protection\": 1,\n"
                            "    \"copyright\": 0,\n"
                            "    \"original\": 1,\n"
                            "    \"free_format\": false\n"
                            "  }\n"
                            "]\n");
}

TEST(MpaConfig, ShowMarksKeysTheFileLacksAndFreeFormat) {
    temp_dir dir;
    std::string path = dir / "part.ini";
    writeFile(path, "# three keys\n[MPA Settings]\naudio_layer = 3\naudio_bitrate = 0\n"
                    "original = -2147483648\n");
    result json = run({"show", path, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    for (const char* member :
         {"\"audio_type\": null,", "\"audio_layer\": 3,", "\"audio_bitrate\": 0,",
          "\"original\": -2147483648,", "\"free_format\": true\n"})
        EXPECT_NE(json.out.find(member), std::string::npos) << member;
    result table = run({"show", path});
    EXPECT_EQ(table.out, "audio_type        -\n"
                         "audio_frequency   -\n"
                         "audio_mode        -\n"
                         "audio_layer       3\n"
                         "psych_model       -\n"
                         "audio_bitrate     0 (free format)\n"
                         "emphasis          -\n"
                         "extension         -\n"
                         "error_protection  -\n"
                         "copyright         -\n"
                         "original          -2147483648\n");

    writeFile(path, "# no bitrate\n[MPA Settings]\naudio_layer = 3\n");
    result none = run({"show", "--json", path});
    EXPECT_NE(none.out.find("\"free_format\": null\n"), std::string::npos) << none.out;
}

// One call, several files: every file is shown, a failed one is reported
// where it stands, and the exit status tells that one failed.
TEST(MpaConfig, ShowsSeveralFilesAndTheOnesThatFail) {
    temp_dir dir;
    std::string layer = dir / "layer.cfg";
    writeFile(layer, "# one key\n[MPA Settings]\naudio_layer = 1\n");
    std::string missing = dir / "missing.cfg";

    result table = run({"show", kSample, missing, layer});
    EXPECT_EQ(table.status, 1);
    EXPECT_EQ(table.out, "==> " + kSample + " <==\n" + kSampleTable + "\n==> " + layer +
                             " <==\n"
                             "audio_type        -\naudio_frequency   -\naudio_mode        -\n"
                             "audio_layer       1\npsych_model       -\naudio_bitrate     -\n"
                             "emphasis          -\nextension         -\nerror_protection  -\n"
                             "copyright         -\noriginal          -\n");
    EXPECT_EQ(table.err,
              "mpa-config: " + missing + ": could not be read: No such file or directory\n");

    result json = run({"show", "--json", missing, kSample});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out.find("[\n  {\n    \"file\": \"" + missing +
                            "\",\n    \"error\": \"could not be read: No such file or "
                            "directory\"\n  },\n  {\n    \"file\": \"" +
                            kSample + "\",\n    \"audio_type\": 1,\n"),
              0u)
        << json.out;
    EXPECT_TRUE(json.out.ends_with("    \"free_format\": false\n  }\n]\n")) << json.out;
}

TEST(MpaConfig, JsonEscapesFileNames) {
    temp_dir dir;
    std::string odd = dir / "a \"quoted\" \\ name\t.cfg";
    result r = run({"show", "--json", odd});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"file\": \"" + (dir / "") + "a \\\"quoted\\\" \\\\ name\\u0009.cfg\""),
              std::string::npos)
        << r.out;
}

TEST(MpaConfig, DoubleDashEndsTheOptions) {
    temp_dir dir;
    writeFile(dir / "--json.cfg", readFile(kSample));
    result r = run({"show", "--", "--json.cfg"}, stageDir() / "bin/mpa-config", dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kSampleTable);
    result options =
        run({"--json", "show", "--", "--json.cfg"}, stageDir() / "bin/mpa-config", dir.path());
    EXPECT_EQ(options.status, 0) << options.err;
    EXPECT_EQ(options.out.find("[\n  {\n    \"file\": \"--json.cfg\""), 0u) << options.out;
}

TEST(MpaConfig, GetPrintsOneValue) {
    result r = run({"get", kSample, "AUDIO_BITRATE"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "256\n");

    temp_dir dir;
    std::string path = dir / "part.cfg";
    writeFile(path, "# one key\n[MPA Settings]\naudio_layer = 3\n");
    result lacking = run({"get", path, "emphasis"});
    EXPECT_EQ(lacking.status, 1);
    EXPECT_TRUE(lacking.out.empty());
    EXPECT_EQ(lacking.err, "mpa-config: " + path + ": holds no emphasis\n");
}

// Settings written into one file each; check reports exactly these lines.
TEST(MpaConfig, CheckReportsSettingsNoStreamCanHave) {
    struct check_case {
        const char* settings; // lines of the section
        std::vector<std::string> faults;
    };
    const check_case cases[] = {
        {"audio_type=1\naudio_frequency=44100\naudio_layer=2\naudio_bitrate=0\naudio_mode=3\n"
         "emphasis=3\nextension=3\nerror_protection=0\ncopyright=1\noriginal=1\npsych_model=9\n",
         {}},
        {"audio_type=2\naudio_frequency=16000\naudio_layer=3\naudio_bitrate=8\n", {}},
        {"audio_type=3\n", {"audio_type 3: not 1 (MPEG-1) or 2 (MPEG-2)"}},
        {"audio_type=2\naudio_frequency=44100\n",
         {"audio_frequency 44100: not a sample rate of MPEG-2 (16000, 22050, 24000 Hz)"}},
        {"audio_frequency=11025\n",
         {"audio_frequency 11025: not a sample rate of MPEG-1 (32000, 44100, 48000 Hz) or "
          "MPEG-2 (16000, 22050, 24000 Hz)"}},
        {"audio_layer=0\n", {"audio_layer 0: not 1, 2 or 3"}},
        {"audio_type=1\naudio_layer=2\naudio_bitrate=40\n",
         {"audio_bitrate 40: not a bitrate of MPEG-1 Layer II (32, 48, 56, 64, 80, 96, 112, 128, "
          "160, 192, 224, 256, 320, 384 kbit/s; 0 free format)"}},
        {"audio_type=2\naudio_layer=1\naudio_bitrate=448\n",
         {"audio_bitrate 448: not a bitrate of MPEG-2 Layer I (32, 48, 56, 64, 80, 96, 112, 128, "
          "144, 160, 176, 192, 224, 256 kbit/s; 0 free format)"}},
        {"audio_bitrate=450\n",
         {"audio_bitrate 450: not a bitrate of MPEG-1/2 audio (0 is free "
          "format)"}},
        {"audio_mode=4\n",
         {"audio_mode 4: not 0 (stereo), 1 (joint stereo), 2 (dual channel) or 3 (mono)"}},
        {"audio_type=1\naudio_layer=2\naudio_mode=3\naudio_bitrate=224\n",
         {"audio_bitrate 224: MPEG-1 Layer II does not allow it in mono (audio_mode 3)"}},
        {"audio_type=1\naudio_layer=2\naudio_mode=2\naudio_bitrate=56\n",
         {"audio_bitrate 56: MPEG-1 Layer II does not allow it with two channels (audio_mode 2)"}},
        {"audio_type=1\naudio_layer=1\naudio_mode=3\naudio_bitrate=448\n", {}},
        {"emphasis=2\n", {"emphasis 2: reserved"}},
        {"emphasis=-1\n", {"emphasis -1: not 0, 1 or 3"}},
        {"extension=4\n", {"extension 4: not 0 to 3"}},
        {"error_protection=2\ncopyright=-1\noriginal=7\n",
         {"error_protection 2: not 0 or 1", "copyright -1: not 0 or 1", "original 7: not 0 or 1"}},
    };
    temp_dir dir;
    int n = 0;
    for (const check_case& c : cases) {
        SCOPED_TRACE(c.settings);
        std::string path = dir / ("c" + std::to_string(n++) + ".cfg");
        writeFile(path, std::string("# case\n[MPA Settings]\n") + c.settings);
        std::string expected;
        for (const std::string& fault : c.faults)
            expected += path + ": " + fault + "\n";
        if (c.faults.empty()) expected = path + ": ok\n";
        result r = run({"check", path});
        EXPECT_EQ(r.status, c.faults.empty() ? 0 : 1);
        EXPECT_EQ(r.out, expected);
        EXPECT_TRUE(r.err.empty()) << r.err;
    }

    // Several files: every one is checked, a failed read among them.
    std::string missing = dir / "missing.cfg";
    result several = run({"check", kSample, missing, dir / "c0.cfg"});
    EXPECT_EQ(several.status, 1);
    EXPECT_EQ(several.out, kSample + ": ok\n" + (dir / "c0.cfg") + ": ok\n");
    EXPECT_EQ(several.err,
              "mpa-config: " + missing + ": could not be read: No such file or directory\n");
}

TEST(MpaConfig, SetRefusesValuesNoStreamCanHaveUnlessForced) {
    temp_dir dir;
    std::string path = dir / "settings.cfg";
    const std::string sample = readFile(kSample);
    writeFile(path, sample);

    result refused = run({"set", path, "audio_layer=4", "emphasis=1"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "mpa-config: " + path +
                               ": audio_layer 4: not 1, 2 or 3 (--force sets it all the same)\n");
    // A change that makes another setting wrong is refused too: 256 kbit/s
    // is no MPEG-1 Layer II bitrate in mono.
    result mono = run({"set", path, "audio_mode=3"});
    EXPECT_EQ(mono.status, 1);
    EXPECT_NE(mono.err.find("audio_bitrate 256: MPEG-1 Layer II does not allow it in mono"),
              std::string::npos)
        << mono.err;
    EXPECT_EQ(readFile(path), sample);

    result forced = run({"set", "--force", path, "audio_layer=4"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(readFile(path).find("audio_layer                     = 4\n"), std::string::npos);
    // A fault the change has no part in does not stop it.
    result other = run({"set", path, "emphasis=1"});
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_NE(readFile(path).find("emphasis                        = 1\n"), std::string::npos);
}

TEST(MpaConfig, SetChangesFieldsAndKeepsTheOtherLines) {
    temp_dir dir;
    std::string path = dir / "settings.cfg";
    std::string sample = readFile(kSample);
    writeFile(path, sample);
    result r = run({"set", path, "audio_bitrate=384", "EMPHASIS=3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty());
    // The sample is in the layout the module writes: only the two values change.
    std::string expected = sample;
    auto replace = [&](const std::string& from, const std::string& to) {
        size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    replace("audio_bitrate                   = 256", "audio_bitrate                   = 384");
    replace("emphasis                        = 0", "emphasis                        = 3");
    EXPECT_EQ(readFile(path), expected);
}

// Every reason is the module's, after the path.
TEST(MpaConfig, FailuresExplainThemselvesInOneLine) {
    temp_dir dir;
    writeFile(dir / "notes.txt", "[MPA Settings]\naudio_layer = 1\n");
    writeFile(dir / "clip.mpg", "not an MPEG stream");
    writeFile(dir / "one.cfg", "[MPA Settings]\n");
    writeFile(dir / "nul.cfg", std::string("[MPA Settings]\naudio_layer = 1\0\n", 32));
    // A copy of the module with no stream parser anywhere it looks.
    std::string isolated = copyFramework(dir.path() / "alone/Frameworks").string();
    const std::string kNoSuchFile = ": could not be read: No such file or directory";
    struct failure {
        std::vector<std::string> args;
        std::string says;
    };
    const failure cases[] = {
        {{"show", dir / "missing.cfg"}, dir / "missing.cfg" + kNoSuchFile},
        {{"show", dir / "notes.txt"},
         dir / "notes.txt" +
             ": unsupported extension (.cfg or .ini, or a media file such as .mpg, .ts, .mp2, "
             ".mxf)"},
        {{"show", dir / "one.cfg"},
         dir / "one.cfg" + ": holds no settings (a configuration file of one line at most)"},
        {{"show", dir / "clip.mpg"},
         dir / "clip.mpg" + ": the stream parser found no MPEG-1/2 audio stream"},
        {{"--module", isolated, "show", dir / "clip.mpg"},
         dir / "clip.mpg" + ": no stream parser found (zv_multiread or zv_streamread)"},
        {{"show", dir / "missing.mpg"}, dir / "missing.mpg" + kNoSuchFile},
        {{"set", dir / "missing.cfg", "audio_layer=2"}, dir / "missing.cfg" + kNoSuchFile},
        {{"set", dir / "nul.cfg", "audio_layer=2"},
         dir / "nul.cfg" + ": holds a NUL byte, so it was not rewritten"},
        {{"import", dir / "clip.mpg", dir / "out.cfg"},
         dir / "clip.mpg" + ": the stream parser found no MPEG-1/2 audio stream"},
        {{"import", kSample, dir / "out.txt"},
         dir / "out.txt" + ": settings are saved only to .cfg or .ini files"},
        {{"--module", isolated, "import", dir / "clip.mpg", dir / "out.cfg"},
         dir / "clip.mpg" + ": no stream parser found (zv_multiread or zv_streamread)"},
        {{"--module", dir / "none.so", "info"}, "cannot load the module " + (dir / "none.so")},
    };
    for (const failure& c : cases) {
        SCOPED_TRACE(joined(c.args));
        result r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty());
        EXPECT_TRUE(oneLine(r.err)) << r.err;
        EXPECT_EQ(r.err.find("mpa-config: " + c.says), 0u) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "out.cfg"));
    EXPECT_FALSE(fs::exists(dir / "out.txt"));
    EXPECT_FALSE(fs::exists(dir / "missing.cfg"));
}

TEST(MpaConfig, ImportsAndShowsAMediaFileThroughAParser) {
    temp_dir dir;
    fs::path library = copyFramework(dir.path() / "Frameworks");
    placeFramework(testPlugin("complete", "zv_streamread"), library.parent_path() / "Frameworks");
    std::string media = dir / "clip.mpg";
    writeFile(media,
              "audio_frequency=44100\naudio_mode=2\naudio_protection=0\naudio_bitrate=384\n");

    result shown = run({"--module", library, "show", media});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("audio_frequency   44100\n"), std::string::npos);
    EXPECT_NE(shown.out.find("error_protection  1\n"), std::string::npos);

    std::string out = dir / "imported.cfg";
    result imported = run({"--module", library, "import", media, out});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(readFile(out), "# config file\n"
                             "\n[MPA Settings]\n"
                             "audio_type                      = 1\n"
                             "audio_frequency                 = 44100\n"
                             "audio_mode                      = 2\n"
                             "audio_layer                     = 2\n"
                             "psych_model                     = 2\n"
                             "audio_bitrate                   = 384\n"
                             "emphasis                        = 0\n"
                             "extension                       = 0\n"
                             "error_protection                = 1\n"
                             "copyright                       = 0\n"
                             "original                        = 0\n");

    result nowhere = run({"--module", library, "import", media, dir / "no/such/folder.cfg"});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_TRUE(oneLine(nowhere.err)) << nowhere.err;
    EXPECT_NE(nowhere.err.find(": could not be written; it was left as it was: No such file"),
              std::string::npos)
        << nowhere.err;
}

TEST(MpaConfig, ImportsARealFileThroughTheInstalledParser) {
    if (!fs::exists(stagedFrameworks() / "zv_streamread.framework"))
        GTEST_SKIP() << "no stream parser installed beside the module";
    std::string media = ZV_SOURCE_DIR "/tests/fixtures/media/l1_44k_joint_crc.mpa";
    temp_dir dir;
    std::string out = dir / "from-media.cfg";
    result r = run({"import", media, out});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string saved = readFile(out);
    for (const char* line :
         {"audio_frequency                 = 44100\n", "audio_mode                      = 1\n",
          "audio_layer                     = 1\n", "psych_model                     = 2\n",
          "error_protection                = 1\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line;
}

} // namespace

// The installed mpa-config program, run as a user runs it: exit codes,
// standard output and the one-line errors on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <vector>

#include "tests/api/module_support.h"

namespace {

using namespace zvtest;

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

TEST(MpaConfig, BadArgumentsPrintTheUsageAndExit2) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"info", "extra"},
        {"show"},
        {"show", "a.cfg", "b.cfg"},
        {"import", "a.mpg"},
        {"set", "a.cfg"},
        {"set", "a.cfg", "audio_bitrate"},
        {"set", "a.cfg", "bitrate=128"},
        {"set", "a.cfg", "audio_bitrate=128k"},
        {"set", "a.cfg", "audio_bitrate=4294967296"},
        {"set", "a.cfg", "audio_bitrate="},
        {"info", "--json"},
        {"--module"},
        {"--verbose", "info"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const std::string& a : args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        result r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("usage: mpa-config"), std::string::npos);
        EXPECT_TRUE(r.out.empty());
    }
}

TEST(MpaConfig, HelpDescribesEveryCommand) {
    result r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"info", "show FILE [--json]", "import MEDIA OUT.cfg",
                             "set FILE key=value", "--module PATH", "audio_bitrate"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

TEST(MpaConfig, InfoShowsTheModulesAnswers) {
    result r = run({"info"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("name:      Zelmorivant MPEG-1/2 Audio Encoder Configuration Module\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("version:   9.0.0.36829\n"), std::string::npos);
    EXPECT_NE(r.out.find("platform:  ZVPLATFORM_IA32\n"), std::string::npos);
    EXPECT_NE(r.out.find("integers:  0 1\n"), std::string::npos);

    // Started through a link elsewhere, it still finds the framework beside
    // its own folder.
    TempDir dir;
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
    EXPECT_EQ(table.out, "audio_type        1\n"
                         "audio_frequency   48000\n"
                         "audio_mode        1\n"
                         "audio_layer       2\n"
                         "psych_model       2\n"
                         "audio_bitrate     256\n"
                         "emphasis          0\n"
                         "extension         0\n"
                         "error_protection  1\n"
                         "copyright         0\n"
                         "original          1\n");
    result json = run({"show", kSample, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, "{\n"
                        "  \"audio_type\": 1,\n"
                        "  \"audio_frequency\": 48000,\n"
                        "  \"audio_mode\": 1,\n"
                        "  \"audio_layer\": 2,\n"
                        "  \"psych_model\": 2,\n"
                        "  \"audio_bitrate\": 256,\n"
                        "  \"emphasis\": 0,\n"
                        "  \"extension\": 0,\n"
                        "  \"error_protection\": 1,\n"
                        "  \"copyright\": 0,\n"
                        "  \"original\": 1\n"
                        "}\n");
}

TEST(MpaConfig, ShowMarksKeysTheFileLacks) {
    TempDir dir;
    std::string path = dir / "part.ini";
    writeFile(path, "# two keys\n[MPA Settings]\naudio_layer = 3\noriginal = -2147483648\n");
    result r = run({"show", path, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"audio_type\": null,"), std::string::npos);
    EXPECT_NE(r.out.find("\"audio_layer\": 3,"), std::string::npos);
    EXPECT_NE(r.out.find("\"original\": -2147483648\n"), std::string::npos);
    result table = run({"show", path});
    EXPECT_NE(table.out.find("audio_bitrate     (not set)\n"), std::string::npos);
}

TEST(MpaConfig, SetChangesFieldsAndKeepsTheOtherLines) {
    TempDir dir;
    std::string path = dir / "settings.cfg";
    std::string sample = readFile(kSample);
    writeFile(path, sample);
    result r = run({"set", path, "audio_bitrate=384", "EMPHASIS=-1"});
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
    replace("emphasis                        = 0", "emphasis                        = -1");
    EXPECT_EQ(readFile(path), expected);
}

TEST(MpaConfig, FailuresExplainThemselvesInOneLine) {
    TempDir dir;
    writeFile(dir / "notes.txt", "[MPA Settings]\naudio_layer = 1\n");
    writeFile(dir / "clip.mpg", "not an MPEG stream");
    writeFile(dir / "one.cfg", "[MPA Settings]\n");
    writeFile(dir / "nul.cfg", std::string("[MPA Settings]\naudio_layer = 1\0\n", 32));
    // A copy of the module with no stream parser anywhere it looks.
    std::string isolated = copyFramework(dir.path() / "alone/Frameworks").string();
    struct failure {
        std::vector<std::string> args;
        const char* says;
    };
    const failure cases[] = {
        {{"show", dir / "missing.cfg"}, "no such file"},
        {{"show", dir / "notes.txt"}, "unsupported extension"},
        {{"show", dir / "one.cfg"}, "holds no settings"},
        {{"show", dir / "clip.mpg"}, "the stream parser found no MPEG-1/2 audio stream"},
        {{"--module", isolated, "show", dir / "clip.mpg"}, "no stream parser found"},
        {{"show", dir / "missing.mpg"}, "no such file"},
        {{"set", dir / "missing.cfg", "audio_layer=2"}, "no such file"},
        {{"set", dir / "notes.txt", "audio_layer=2"}, "only .cfg or .ini"},
        {{"set", dir / "nul.cfg", "audio_layer=2"}, "could not be written"},
        {{"import", dir / "clip.mpg", dir / "out.txt"}, "only to .cfg or .ini"},
        {{"import", dir / "one.cfg", dir / "out.cfg"}, "not a media file"},
        {{"import", dir / "clip.mpg", dir / "out.cfg"}, "found no MPEG-1/2 audio stream"},
        {{"--module", isolated, "import", dir / "clip.mpg", dir / "out.cfg"},
         "no stream parser found"},
        {{"--module", dir / "none.so", "info"}, "cannot load the module"},
    };
    for (const failure& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        result r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty());
        EXPECT_TRUE(oneLine(r.err)) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "out.cfg"));
    EXPECT_FALSE(fs::exists(dir / "missing.cfg"));
}

TEST(MpaConfig, ImportsAndShowsAMediaFileThroughAParser) {
    TempDir dir;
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
    EXPECT_NE(nowhere.err.find("does not exist"), std::string::npos) << nowhere.err;
}

TEST(MpaConfig, ImportsARealFileThroughTheInstalledParser) {
    if (!fs::exists(stageDir() / "Frameworks/zv_streamread.framework"))
        GTEST_SKIP() << "no stream parser installed beside the module";
    std::string media = ZV_SOURCE_DIR "/tests/fixtures/media/l1_44k_joint_crc.mpa";
    TempDir dir;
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

// Tests of the filtered read: which nodes it keeps, that lookups of its keys
// find on it what they find on the whole document, and that it reports the
// read bits, the result, the stamp and the node count of the whole read.
#include "inifile/ini.h"
#include "tests/support/document.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zv::test;

namespace {

const char* const keys[] = {"a", "b"};
const ini_read_filter filter{"S", keys, 2};

struct filtered_read {
    ini_document document;
    int64_t nodes = -1;
    ini_file_stamp stamp{};
    ini_file_result result{-1, -1};
};

filtered_read readFiltered(const std::string& path) {
    filtered_read r;
    r.document.reset(iniReadFileFiltered(path.c_str(), &filter, &r.nodes, &r.stamp, &r.result));
    return r;
}

struct filter_case {
    const char* name;
    std::string text;
    std::vector<node_record> kept;
    int64_t nodes;
};

TEST(ReadFileFiltered, KeepsWhatLookupsOfItsKeysFind) {
    const filter_case cases[] = {
        {"an entry before any header is the first node",
         "a=0\n[S]\n# a\nb=1\nc=3\n[T]\na=4\n",
         {{INI_ENTRY, "a", "0", ""}, {INI_SECTION, "S", "", ""}, {INI_ENTRY, "b", "1", ""}},
         7},
        {"the first entry of a key counts, in any header of the name",
         "[T]\na=9\n[s]\nA=1\n[S]\na=2\nb=3\n",
         {{INI_SECTION, "T", "", ""},
          {INI_SECTION, "s", "", ""},
          {INI_ENTRY, "A", "1", ""},
          {INI_ENTRY, "b", "3", ""}},
         7},
        {"a header of the name kept once, the first that an entry follows",
         "[S] # one\n[S] # two\na = 1\n[U]\n[S] # three\nb = 2 # note\n",
         {{INI_SECTION, "S", "", " one"},
          {INI_ENTRY, "a", "1", ""},
          {INI_ENTRY, "b", "2", " note"}},
         6},
        {"headers without an entry of a key",
         "# top\n[S]\n[U]\nb=1\n[S]\nx=1\n",
         {{INI_RAW, "# top", "", ""}},
         6},
        {"one line", "[S]\n", {{INI_SECTION, "S", "", ""}}, 1},
        {"only empty lines", "\n\r\n\r\r\n", {{INI_RAW, "# config file", "", ""}}, 0},
    };
    temp_dir dir;
    const std::string path = dir / "input.cfg";
    for (const filter_case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.text);
        filtered_read r = readFiltered(path);
        EXPECT_EQ(nodesOf(r.document.get()), c.kept);
        EXPECT_EQ(r.nodes, c.nodes);
        ini_document whole(iniReadFile(path.c_str()));
        for (const char* key : {"a", "b", "A"}) {
            const char* found = iniFindValue(r.document.get(), "s", key);
            const char* expected = iniFindValue(whole.get(), "s", key);
            EXPECT_EQ(found ? std::string(found) : "<none>",
                      expected ? std::string(expected) : "<none>")
                << key;
        }
    }
}

// What tells a caller whether the file was read whole, and which file it was,
// is the whole read's.
TEST(ReadFileFiltered, ReportsWhatTheWholeReadReports) {
    const std::string longLine(INI_TEXT_SIZE, 'x');
    const std::string texts[] = {
        "[S]\na=1\n[T]\nk=v",           std::string("[S]\na=1\0x\n\0\n", 12),
        "[S]\n" + longLine + "\na=1\n", std::string("\xFF\xFE[\0S\0]\0\n\0", 10),
        "\xEF\xBB\xBF[S]\na=1\n",       "\n\xEF\xBB\xBF[S]\n",
    };
    temp_dir dir;
    const std::string path = dir / "input.cfg";
    for (const std::string& text : texts) {
        SCOPED_TRACE("text: \"" + text + "\"");
        writeFile(path, text);
        filtered_read r = readFiltered(path);
        ini_file_stamp stamp{};
        ini_file_result result{-1, -1};
        ini_document whole(iniReadFileEx(path.c_str(), &stamp, &result));
        EXPECT_EQ(iniReadStatus(r.document.get()), iniReadStatus(whole.get()));
        EXPECT_EQ(r.document->byte_order_mark, whole->byte_order_mark);
        EXPECT_EQ(r.document->utf16_mark, whole->utf16_mark);
        EXPECT_EQ(r.document->default_document, whole->default_document);
        EXPECT_EQ(r.result.kind, result.kind);
        EXPECT_EQ(r.result.error, result.error);
        EXPECT_EQ(r.stamp.size, stamp.size);
        EXPECT_EQ(r.stamp.hash, stamp.hash);
        EXPECT_EQ(r.stamp.inode, stamp.inode);
        EXPECT_EQ(r.stamp.unterminated, stamp.unterminated);
        EXPECT_EQ(r.stamp.in_section, stamp.in_section);
        EXPECT_STREQ(r.stamp.last_section, stamp.last_section);
        EXPECT_EQ(r.nodes, static_cast<int64_t>(nodesOf(whole.get()).size()) -
                               (whole->default_document ? 1 : 0));
    }
    // A missing file, and the bound on lines.
    filtered_read missing = readFiltered(dir / "missing.cfg");
    EXPECT_EQ(missing.result.kind, INI_OK);
    EXPECT_EQ(missing.stamp.exists, 0);
    EXPECT_EQ(missing.nodes, 0);
    std::string many;
    for (int64_t i = 0; i <= INI_READ_NODE_LIMIT; ++i)
        many += "[S]\n";
    writeFile(path, many);
    filtered_read tooMany = readFiltered(path);
    EXPECT_EQ(iniReadStatus(tooMany.document.get()), INI_READ_TOO_MANY_LINES);
    EXPECT_EQ(tooMany.result.kind, INI_FAIL_NOT_WHOLE);
    EXPECT_EQ(tooMany.nodes, INI_READ_NODE_LIMIT);
    EXPECT_EQ(nodesOf(tooMany.document.get()).size(), 1u);
}

} // namespace

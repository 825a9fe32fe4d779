// Differential test of the line classifier: the node each generated line
// gives must be what the C library's own sscanf makes of the three patterns
// of the file format, for lines of every mix of the characters that matter.
#include "inifile/ini.h"
#include "inifile/ini_line.h"
#include "tests/inifile/scanf_reference.h"
#include "tests/support/document.h"

#include <gtest/gtest.h>

#include <random>

using namespace zv::test;

namespace {

node_record asNode(const line_parts& parts) {
    return {parts.kind, parts.name, parts.value, parts.comment};
}

// What the patterns give by sscanf, with every part as large as the line.
node_record reference(const std::string& line) {
    return asNode(scanfReference(line));
}

node_record classified(const std::string& line) {
    return asNode(classifiedParts(line));
}

// Random lines over the characters the patterns treat specially. With
// line ends inside, the line is any text; without, it is a physical line.
class line_generator {
public:
    explicit line_generator(uint32_t seed) : random_(seed) {}

    std::string next(bool lineEndsInside) {
        static constexpr char common[] = "[]=#  \t\tab";
        static constexpr char rare[] = "\r\n\v\fZ0x;]";
        std::string line(std::uniform_int_distribution<int>(0, 24)(random_), ' ');
        for (char& c : line) {
            bool pickRare = std::uniform_int_distribution<int>(0, 9)(random_) == 0;
            const char* set = pickRare ? rare : common;
            size_t size = pickRare ? sizeof rare - 1 : sizeof common - 1;
            c = set[std::uniform_int_distribution<size_t>(0, size - 1)(random_)];
            if (!lineEndsInside && (c == '\n' || c == '\r')) c = 'q';
        }
        return line;
    }

private:
    std::mt19937 random_;
};

TEST(LineClassifier, AgreesWithSscanfOnGeneratedText) {
    line_generator lines(20261222);
    int checked = 0;
    for (int i = 0; i < 60000; ++i) {
        std::string line = lines.next(i % 2 == 0);
        if (i % 3 == 0) line += i % 2 ? "\n" : "\r";
        ASSERT_EQ(classified(line), reference(line)) << "line: \"" << line << "\"";
        ++checked;
    }
    EXPECT_EQ(checked, 60000);
}

TEST(LineClassifier, HandPickedLines) {
    struct classifier_case {
        const char* line;
        node_record node;
    };
    const classifier_case cases[] = {
        {"[MPA Settings]\n", {INI_SECTION, "MPA Settings", "", ""}},
        {"[ a b ]  # note", {INI_SECTION, " a b ", "", " note"}},
        {"[a]#x", {INI_SECTION, "a", "", "x"}},
        {"[a] trailing", {INI_SECTION, "a", "", ""}},
        {"[open name # c", {INI_SECTION, "open name # c", "", ""}},
        {"[]", {INI_ENTRY, "[]", "", ""}},
        {"[", {INI_ENTRY, "[", "", ""}},
        {" [a]", {INI_ENTRY, "[a]", "", ""}},
        {"  key  =  some value  # c", {INI_ENTRY, "key", "some value", " c"}},
        {"two words = a=b c", {INI_ENTRY, "two", "a=b c", ""}},
        {"nokey # lost", {INI_ENTRY, "nokey", "", ""}},
        {"k=# lost", {INI_ENTRY, "k", "", ""}},
        {"k= # kept", {INI_ENTRY, "k", "", " kept"}},
        {"k=v#", {INI_ENTRY, "k", "v", ""}},
        {"k=\tv\t", {INI_ENTRY, "k", "\tv\t", ""}},
        {"   ", {INI_ENTRY, "", "", ""}},
        {"  # indented", {INI_ENTRY, "", "", ""}},
        {"# comment\r", {INI_RAW, "# comment", "", ""}},
        {"=value", {INI_RAW, "=value", "", ""}},
        {"\n", {INI_LINE_NONE, "", "", ""}},
        {"", {INI_LINE_NONE, "", "", ""}},
    };
    for (const classifier_case& c : cases) {
        EXPECT_EQ(classified(c.line), c.node) << "line: \"" << c.line << "\"";
        EXPECT_EQ(reference(c.line), c.node) << "line: \"" << c.line << "\"";
    }
}

TEST(LineClassifier, NulEndsTheText) {
    EXPECT_EQ(classified(std::string("k=v\0rest", 8)), (node_record{INI_ENTRY, "k", "v", ""}));
    EXPECT_EQ(classified(std::string("\0k=v", 4)), (node_record{INI_LINE_NONE, "", "", ""}));
}

// The file reader gives, line for line, the nodes sscanf gives, with LF and
// with CR LF line ends, and no node for lines that make none.
TEST(LineClassifier, FileReaderAgreesWithSscanf) {
    line_generator lines(7);
    std::vector<std::string> generated;
    std::vector<node_record> expected;
    for (int i = 0; i < 20000; ++i) {
        std::string line = lines.next(false);
        node_record node = reference(line);
        if (node.kind != INI_LINE_NONE) expected.push_back(node);
        generated.push_back(line);
    }
    temp_dir dir;
    for (const char* end : {"\n", "\r\n", "\r"}) {
        std::string text;
        for (const std::string& line : generated)
            text += line + end;
        ini_document document = readText(dir, text);
        EXPECT_EQ(iniReadStatus(document.get()), 0);
        EXPECT_EQ(nodesOf(document.get()), expected) << "line end " << int(end[0]);
    }
}

} // namespace

// Tests of line fidelity: a line whose node does not carry every character
// other than blanks keeps its text and is written back as it was while the
// node is unchanged; a byte order mark at the start of a file is kept apart
// from the first line and written back; the compact form reads back whole.
#include "inifile/ini.h"
#include "inifile/ini_internal.h"
#include "tests/support/document.h"

#include <gtest/gtest.h>

using namespace zv::test;

namespace {

// --- Which lines lose text -----------------------------------------------

struct loss_case {
    const char* line; // one physical line, without its line end
    bool loses;       // whether its node does not carry it
    // How a line that does not lose is written in the aligned and the compact
    // form; one that loses is written as it was.
    const char* aligned = nullptr;
    const char* compact = nullptr;
};

std::ostream& operator<<(std::ostream& out, const loss_case& c) {
    return out << "\"" << c.line << "\"";
}

// Every kind of line the grammar reads, with and without a loss.
const loss_case kLossCases[] = {
    // Entries that lose only blanks.
    {"key = value", false, "key                             = value", "key=value"},
    {"key=value", false, "key                             = value", "key=value"},
    {"   key   =   value   ", false, "key                             = value", "key=value"},
    {"key\t=\tvalue", false, "key                             = \tvalue", "key=\tvalue"},
    {"key = value # comment", false, "key                             = value # comment",
     "key=value # comment"},
    {"key = value #  comment with blanks  ", false,
     "key                             = value #  comment with blanks  ",
     "key=value #  comment with blanks  "},
    {"key = #comment", false, "key                             =  #comment", "key= #comment"},
    {"key = a b  c", false, "key                             = a b  c", "key=a b  c"},
    {"key = v = w", false, "key                             = v = w", "key=v = w"},
    {"k = v # c # d", false, "k                               = v # c # d", "k=v # c # d"},
    {"  = empty key", false, "                                = empty key", " =empty key"},
    {" [A] = v", false, "[A]                             = v", " [A]=v"},
    {"[] = v", false, "[]                              = v", "[]=v"},
    // Entries that lose more.
    {"key", true},
    {"word without equals sign", true},
    {"key with words = v", true},
    {"key = value #", true},
    {"key = value #   ", false, "key                             = value #   ",
     "key=value #   "}, // a comment of blanks
    {"key=#comment", true},
    {"key#comment", true},
    {"=#", false, "=#", "=#"}, // a raw line
    {"  # indented comment", true},
    {"; comment", true},
    {"   ", true},
    {"\t", true},
    {" [Indented]", true},
    {"[]", true},
    {"[", true},
    {"key\v= v", true}, // a vertical tab is no blank
    // Headers.
    {"[Section]", false, "[Section]", "[Section]"},
    {"[Section] # c", false, "[Section] # c", "[Section] # c"},
    {"[Section]#c", false, "[Section] #c", "[Section] #c"},
    {"[Section]   ", false, "[Section]", "[Section]"},
    {"[Section] trailing text", true},
    {"[Section]]", true},
    {"[Section", true},
    {"[A] x # c", true},
    // Raw lines keep every character.
    {"# comment", false, "# comment", "# comment"},
    {"#", false, "#", "#"},
    {"=raw", false, "=raw", "=raw"},
    {"= raw with blanks  ", false, "= raw with blanks  ", "= raw with blanks  "},
};

class LosesText : public testing::TestWithParam<loss_case> {};

TEST_P(LosesText, ByTheCharactersOtherThanBlanks) {
    const loss_case& c = GetParam();
    temp_dir dir(temp_dir::kInMemory);
    for (const char* end : {"\n", "\r\n", "\r", ""}) {
        ini_document document = readText(dir, std::string(c.line) + end);
        ASSERT_NE(document, nullptr);
        ASSERT_EQ(document->next, nullptr) << "one line, one node";
        EXPECT_EQ(zv::inifile::losesText(c.line, *document), c.loses);
        if (c.loses) {
            ASSERT_NE(document->source, nullptr);
            EXPECT_STREQ(document->source, c.line);
            EXPECT_TRUE(zv::inifile::keepsSource(*document));
        } else {
            EXPECT_EQ(document->source, nullptr) << "only a line that loses text keeps it";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, LosesText, testing::ValuesIn(kLossCases));

// Whatever the form, an untouched node is written as its line was, and a
// node that lost only blanks in the form of today.
TEST_P(LosesText, UntouchedLineIsWrittenAsItWasOrInTheFormOfToday) {
    const loss_case& c = GetParam();
    temp_dir dir(temp_dir::kInMemory);
    for (int aligned : {1, 0}) {
        ini_document document = readText(dir, std::string(c.line) + "\r\n");
        std::string expected = c.loses ? c.line : aligned ? c.aligned : c.compact;
        if (document->kind == INI_SECTION) expected = "\n" + expected;
        EXPECT_EQ(writtenBytes(dir, document.release(), aligned), expected + "\n");
    }
}

TEST(LosesText, ComparesUpToANulOrLineEnd) {
    ini_node* node = iniNewEntry("k", "v", nullptr);
    EXPECT_FALSE(zv::inifile::losesText(std::string("k = v\0 more", 11), *node));
    EXPECT_FALSE(zv::inifile::losesText("k = v\n more", *node));
    EXPECT_TRUE(zv::inifile::losesText("k = v more", *node));
    iniFree(node);

    // The text after a NUL is gone (the document says so), not kept.
    temp_dir dir;
    ini_document document = readText(dir, std::string("k v\0tail\n", 9));
    EXPECT_EQ(iniReadStatus(document.get()), INI_READ_NUL);
    ASSERT_NE(document->source, nullptr);
    EXPECT_STREQ(document->source, "k v");
}

// --- What changes a node -------------------------------------------------

// A line read from a file, a change of the document, and the file written
// back: a node that still holds what was read is its line again, and any
// change of its fields writes them in the form asked for.
struct change_case {
    const char* name;
    const char* text;
    void (*change)(ini_node* document);
    int aligned;
    bool second_keeps_source; // whether the second node is still its line
    const char* written;
};

const change_case kChangeCases[] = {
    {"a set value that changes the node writes the entry form",
     "[S]\nkey extra words = 1 #\nother\n", [](ini_node* d) { iniSetValue(d, "s", "KEY", "2"); }, 1,
     false, "\n[S]\nkey                             = 2\nother\n"},
    {"a value set to the text it has keeps the line", "[S]\nkey extra words = 1 #\nother\n",
     [](ini_node* d) {
         iniSetValue(d, "S", "key", "1");
         iniSetValue(d, "S", "other", "");
     },
     1, true, "\n[S]\nkey extra words = 1 #\nother\n"},
    {"a value set and set back is the line again", "[S]\nkey   1\n",
     [](ini_node* d) {
         iniSetValue(d, "S", "key", "x");
         iniSetValue(d, "S", "key", "");
     },
     0, true, "\n[S]\nkey   1\n"},
    {"any change of the fields writes them", "[A] tail\n; note\n",
     [](ini_node* d) {
         d->name[0] = 'B';
         d->next->comment[0] = 'c';
         d->next->comment[1] = '\0';
     },
     0, false, "\n[B]\n;= #c\n"},
    // A comment after ';', an indented comment and words without '=', saved
    // after a change of another key.
    {"comments and words survive a save of another key",
     "; comment\n  # comment\nword without equals sign\n[MPA Settings]\n",
     [](ini_node* d) { iniPutInt(d, "MPA Settings", "audio_mode", 1); }, 1, true,
     "; comment\n  # comment\nword without equals sign\n\n[MPA Settings]\n"
     "audio_mode                      = 1\n"},
};

TEST(LossyLine, WrittenAsReadUntilChanged) {
    for (const change_case& c : kChangeCases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        ini_document document = readText(dir, c.text);
        c.change(document.get());
        ASSERT_NE(document->next, nullptr);
        EXPECT_EQ(zv::inifile::keepsSource(*document->next), c.second_keeps_source);
        EXPECT_EQ(writtenBytes(dir, document.release(), c.aligned), c.written);
    }
}

TEST(LossyLine, ReadsBackTheSameAndKeepsAGreatLength) {
    temp_dir dir;
    // Words after the key: the node is small, the line is not.
    std::string line = "key " + std::string(5000, 'w') + " = value";
    std::string once = writtenBytes(dir, readText(dir, line + "\n").release(), 1);
    EXPECT_EQ(once, line + "\n");
    ini_document back = readText(dir, once);
    EXPECT_EQ(iniReadStatus(back.get()), 0);
    EXPECT_EQ(nodesOf(back.get()), (std::vector<node_record>{{INI_ENTRY, "key", "value", ""}}));
}

// A last line without line end may be as long as the reader's limit; such
// a line that loses text could not be read back with its LF, and is left out.
TEST(LossyLine, OneThatWouldNotReadBackWithItsLineEndIsLeftOut) {
    temp_dir dir;
    std::string words = "key " + std::string(INI_READ_LINE_LIMIT - 5, 'w');
    ini_document fits = readText(dir, words);
    EXPECT_EQ(iniReadStatus(fits.get()), 0);
    EXPECT_EQ(writtenBytes(dir, fits.release(), 1), words + "\n");

    ini_document over = readText(dir, words + "w");
    EXPECT_EQ(iniReadStatus(over.get()), INI_READ_LONG_LINE);
    EXPECT_EQ(nodesOf(over.get()), (std::vector<node_record>{{INI_RAW, "# config file", "", ""}}));
}

// --- Byte order mark -----------------------------------------------------

const std::string bom = "\xEF\xBB\xBF";

TEST(ByteOrderMark, IsNoPartOfTheFirstLineAndIsWrittenBack) {
    temp_dir dir;
    ini_document document = readText(dir, bom + "[MPA Settings]\naudio_mode = 1\n");
    EXPECT_EQ(document->byte_order_mark, 1);
    EXPECT_EQ(iniReadStatus(document.get()), 0);
    EXPECT_EQ(nodesOf(document.get()),
              (std::vector<node_record>{{INI_SECTION, "MPA Settings", "", ""},
                                        {INI_ENTRY, "audio_mode", "1", ""}}));
    EXPECT_EQ(document->source, nullptr);
    iniPutInt(document.get(), "MPA Settings", "audio_mode", 2);
    EXPECT_EQ(writtenBytes(dir, document.release(), 0), bom + "\n[MPA Settings]\naudio_mode=2\n");
}

TEST(ByteOrderMark, LossyFirstLineKeepsItsTextWithoutTheMark) {
    temp_dir dir;
    ini_document document = readText(dir, bom + "; note\n");
    ASSERT_NE(document->source, nullptr);
    EXPECT_STREQ(document->source, "; note");
    EXPECT_EQ(writtenBytes(dir, document.release(), 1), bom + "; note\n");
}

TEST(ByteOrderMark, OnlyAtTheVeryStartOfTheFile) {
    temp_dir dir;
    ini_document second = readText(dir, "#a\n" + bom + "[S]\n");
    EXPECT_EQ(second->byte_order_mark, 0);
    EXPECT_EQ(nodesOf(second.get()), (std::vector<node_record>{{INI_RAW, "#a", "", ""},
                                                               {INI_ENTRY, bom + "[S]", "", ""}}));

    // After a first line too long to read, the next line does not start the file.
    std::string longLine(INI_READ_LINE_LIMIT + 10, '#');
    ini_document afterLong = readText(dir, longLine + "\n" + bom + "#b\n");
    EXPECT_EQ(afterLong->byte_order_mark, 0);
    EXPECT_EQ(nodesOf(afterLong.get()), (std::vector<node_record>{{INI_ENTRY, bom, "", ""}}));

    // Only the one mark: a second one belongs to the line.
    ini_document twice = readText(dir, bom + bom + "#c\n");
    EXPECT_EQ(twice->byte_order_mark, 1);
    EXPECT_EQ(nodesOf(twice.get()), (std::vector<node_record>{{INI_ENTRY, bom, "", ""}}));
    EXPECT_EQ(writtenBytes(dir, twice.release(), 1), bom + bom + "#c\n");
}

// Found by the fuzz target: a first node whose line begins with the bytes of
// a mark, in a document read without one, would lose them to the next read.
TEST(ByteOrderMark, FirstLineBeginningWithItsBytesIsNoMark) {
    temp_dir dir;
    for (int aligned : {1, 0}) {
        ini_document document = readText(dir, "\n" + bom + " = b\n" + bom + "x\n");
        ASSERT_EQ(document->byte_order_mark, 0);
        std::vector<node_record> nodes = nodesOf(document.get());
        std::string once = writtenBytes(dir, document.release(), aligned);
        EXPECT_EQ(once.substr(0, 4), "\n" + bom);
        ini_document back = readText(dir, once);
        EXPECT_EQ(back->byte_order_mark, 0);
        EXPECT_EQ(nodesOf(back.get()), nodes);
        EXPECT_EQ(writtenBytes(dir, back.release(), aligned), once);
    }
    // With a mark of its own the line follows it directly.
    ini_document marked = readText(dir, bom + bom + "x\n");
    EXPECT_EQ(writtenBytes(dir, marked.release(), 1), bom + bom + "x\n");
}

TEST(ByteOrderMark, AloneGivesTheDefaultDocumentWithTheMark) {
    temp_dir dir;
    for (const std::string& text : {bom, bom + "\n", bom + "\r\n\n"}) {
        ini_document document = readText(dir, text);
        EXPECT_EQ(nodesOf(document.get()),
                  (std::vector<node_record>{{INI_RAW, "# config file", "", ""}}));
        EXPECT_EQ(iniReadStatus(document.get()), 0);
        EXPECT_EQ(writtenBytes(dir, document.release(), 1), bom + "# config file\n");
    }
    // Not a part of one.
    ini_document part = readText(dir, "\xEF\xBB"
                                      "#x\n");
    EXPECT_EQ(part->byte_order_mark, 0);
}

TEST(ByteOrderMark, DocumentsMadeOtherwiseHaveNone) {
    temp_dir dir;
    EXPECT_EQ(writtenBytes(dir, iniNewRaw("# config file"), 1), "# config file\n");
    ini_document missing(iniReadFile((dir / "missing.cfg").c_str()));
    EXPECT_EQ(missing->byte_order_mark, 0);
}

// --- The compact form reads back -----------------------------------------

// The configuration-file fuzz target's finding: an entry with an empty key
// and a long comment was written as "=v #ccc…", a raw line too long for a
// node, so the entry was gone and a later save refused the file.
TEST(CompactForm, EmptyKeyWithALongCommentReadsBack) {
    temp_dir dir;
    std::string comment(509, 'c');
    std::string input = "  =v #" + comment + "\n";
    ini_document document = readText(dir, input);
    ASSERT_EQ(iniReadStatus(document.get()), 0);
    std::vector<node_record> nodes{{INI_ENTRY, "", "v", comment}};
    ASSERT_EQ(nodesOf(document.get()), nodes);

    std::string once = writtenBytes(dir, document.release(), 0);
    EXPECT_EQ(once, " =v #" + comment + "\n");
    ini_document back = readText(dir, once);
    EXPECT_EQ(iniReadStatus(back.get()), 0);
    EXPECT_EQ(nodesOf(back.get()), nodes);
    EXPECT_EQ(writtenBytes(dir, back.release(), 0), once);
}

// Any entry the reader makes reads back as itself from the compact form:
// with the longest fields, an empty key, an empty value, and a key that
// begins like a header.
TEST(CompactForm, EveryEntryTheReaderMakesReadsBackAsItself) {
    temp_dir dir;
    std::string longest(INI_TEXT_MAX, 'x');
    const std::vector<node_record> entries = {
        {INI_ENTRY, "", "", ""},
        {INI_ENTRY, "", "", "c"},
        {INI_ENTRY, "", longest, longest},
        {INI_ENTRY, longest, longest, longest},
        {INI_ENTRY, "[", "v", ""},
        {INI_ENTRY, "[A", "v", " c"},
        {INI_ENTRY, "[A]", "", ""},
        {INI_ENTRY, "[]", "v", ""},
        {INI_ENTRY, "[" + std::string(INI_TEXT_MAX - 1, 'a'), longest, longest},
    };
    for (const node_record& entry : entries) {
        ini_node* node =
            iniNewEntry(entry.name.c_str(), entry.value.c_str(), entry.comment.c_str());
        ASSERT_NE(node, nullptr);
        std::string once = writtenBytes(dir, node, 0);
        ini_document back = readText(dir, once);
        EXPECT_EQ(iniReadStatus(back.get()), 0) << once;
        EXPECT_EQ(nodesOf(back.get()), std::vector<node_record>{entry}) << once;
    }
}

} // namespace

// Tests of the document model: constructors, iniFindValue, the insertion
// rules of iniSetValue, iniDump, and texts too long for a node.
#include "inifile/ini.h"
#include "tests/support/document.h"

#include <gtest/gtest.h>

using namespace zv::test;

namespace {

// Short names keep the node tables below readable. iniDump prints these kinds as 0, 1 and -1.
constexpr int32_t S = INI_SECTION;
constexpr int32_t E = INI_ENTRY;
constexpr int32_t R = INI_RAW;

// The records compared here list kind, name, value and comment. An empty comment and a null one
// both read back as "", and a new node starts unlinked, with read status 0 and no owned texts.
TEST(Constructors, CopyTextsAndTreatEmptyCommentAsNone) {
    ini_document section(iniNewSection("MPA Settings", ""));
    ini_document entry(iniNewEntry("key", "", nullptr));
    ini_document raw(iniNewRaw("# note"));
    ASSERT_TRUE(section && entry && raw);
    EXPECT_EQ(nodesOf(section.get()), (std::vector<node_record>{{S, "MPA Settings", "", ""}}));
    EXPECT_EQ(nodesOf(entry.get()), (std::vector<node_record>{{E, "key", "", ""}}));
    EXPECT_EQ(nodesOf(raw.get()), (std::vector<node_record>{{R, "# note", "", ""}}));
    EXPECT_EQ(section->next, nullptr);
    EXPECT_EQ(section->read_status, 0);
    EXPECT_EQ(section->owned, nullptr);
}

// INI_TEXT_MAX counts characters without the terminator: a text of exactly that length is kept
// whole in key, value and comment, and one more character makes the constructor return null
// instead of cutting the text. A null value is refused too, although a null comment is fine.
TEST(Constructors, RefuseTextsThatDoNotFit) {
    std::string fits(INI_TEXT_MAX, 'a');
    std::string tooLong(INI_TEXT_MAX + 1, 'a');
    ini_document ok(iniNewEntry(fits.c_str(), fits.c_str(), fits.c_str()));
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::string(ok->comment), fits);
    EXPECT_EQ(iniNewRaw(tooLong.c_str()), nullptr);
    EXPECT_EQ(iniNewSection("s", tooLong.c_str()), nullptr);
    EXPECT_EQ(iniNewEntry(tooLong.c_str(), "v", nullptr), nullptr);
    EXPECT_EQ(iniNewEntry("k", tooLong.c_str(), nullptr), nullptr);
    EXPECT_EQ(iniNewEntry("k", nullptr, nullptr), nullptr);
}

// One call of iniSetValue: the nodes before it, the section and key passed, and the nodes expected
// afterwards. The value is the same "NEW" in each case, so the tables need no field for it.
struct set_case {
    const char* what;
    std::vector<node_record> before;
    const char* section;
    const char* key;
    std::vector<node_record> after;
};

// The fixture is empty and only carries the parameter type. Cases run under Cases/SetValue, apart
// from the plain SetValue tests further down.
class SetValue : public testing::TestWithParam<set_case> {};

TEST_P(SetValue, InsertsOrUpdatesAtItsPlace) {
    const set_case& c = GetParam();
    ini_document document = makeDocument(c.before);
    iniSetValue(document.get(), c.section, c.key, "NEW");
    // The whole list is compared, so a neighbour that was moved, changed or dropped fails the case
    // as well as a wrong insertion.
    EXPECT_EQ(nodesOf(document.get()), c.after);
    EXPECT_STREQ(iniFindValue(document.get(), c.section, c.key), "NEW");
}

// The rules behind the tables: only the first section of the name is searched for the key. A hit
// changes the value alone; otherwise the new entry goes right before the next header, or at the
// end of the list. Without such a section, a header and the entry are appended. With k=2 in the
// second [A], the first [A] still gets k=NEW, and iniFindValue then meets that one first.
const set_case setCases[] = {
    {"update keeps case, comment and place",
     {{S, "MPA Settings", "", ""}, {E, "AUDIO_TYPE", "1", " c"}, {E, "b", "2", ""}},
     "mpa settings",
     "audio_type",
     {{S, "MPA Settings", "", ""}, {E, "AUDIO_TYPE", "NEW", " c"}, {E, "b", "2", ""}}},
    {"insert after trailing raw lines, before next header",
     {{S, "A", "", ""},
      {E, "x", "1", ""},
      {R, "# one", "", ""},
      {R, "# two", "", ""},
      {S, "B", "", ""}},
     "A",
     "y",
     {{S, "A", "", ""},
      {E, "x", "1", ""},
      {R, "# one", "", ""},
      {R, "# two", "", ""},
      {E, "y", "NEW", ""},
      {S, "B", "", ""}}},
    {"header directly followed by a header",
     {{S, "A", "", ""}, {S, "B", "", ""}},
     "a",
     "k",
     {{S, "A", "", ""}, {E, "k", "NEW", ""}, {S, "B", "", ""}}},
    {"last section gets the entry at the end",
     {{R, "# top", "", ""}, {S, "A", "", ""}, {E, "x", "1", ""}},
     "A",
     "k",
     {{R, "# top", "", ""}, {S, "A", "", ""}, {E, "x", "1", ""}, {E, "k", "NEW", ""}}},
    {"missing section is appended with the name as passed",
     {{R, "# config file", "", ""}},
     "MPA Settings",
     "audio_Type",
     {{R, "# config file", "", ""}, {S, "MPA Settings", "", ""}, {E, "audio_Type", "NEW", ""}}},
    {"key before the first header and in another section is left alone",
     {{E, "k", "0", ""}, {S, "B", "", ""}, {E, "k", "1", ""}, {S, "A", "", ""}},
     "A",
     "k",
     {{E, "k", "0", ""},
      {S, "B", "", ""},
      {E, "k", "1", ""},
      {S, "A", "", ""},
      {E, "k", "NEW", ""}}},
    {"key only in the second section of the name goes into the first",
     {{S, "A", "", ""}, {E, "x", "1", ""}, {S, "A", "", ""}, {E, "k", "2", ""}},
     "A",
     "k",
     {{S, "A", "", ""},
      {E, "x", "1", ""},
      {E, "k", "NEW", ""},
      {S, "A", "", ""},
      {E, "k", "2", ""}}},
    {"key twice in the section: only the first changes",
     {{S, "A", "", ""}, {E, "k", "1", ""}, {E, "K", "2", ""}},
     "A",
     "k",
     {{S, "A", "", ""}, {E, "k", "NEW", ""}, {E, "K", "2", ""}}},
};

// A new row in the table becomes a new test without further changes.
INSTANTIATE_TEST_SUITE_P(Cases, SetValue, testing::ValuesIn(setCases));

TEST(FindValue, FirstMatchInAnySectionOfTheName) {
    ini_document document = makeDocument({{E, "k", "top", ""},
                                          {S, "A", "", ""},
                                          {R, "raw", "", ""},
                                          {S, "B", "", ""},
                                          {E, "k", "b", ""},
                                          {S, "a", "", ""},
                                          {E, "K", "second a", ""}});
    // The first section A has no k, so the search continues into the later "a". This differs from
    // iniSetValue, which stops at the first section of the name. The "top" entry before the first
    // header belongs to no section and is not returned.
    EXPECT_STREQ(iniFindValue(document.get(), "A", "k"), "second a");
    EXPECT_STREQ(iniFindValue(document.get(), "b", "K"), "b");
    EXPECT_STREQ(iniFindValue(document.get(), "A", "RAW"), ""); // raw lines are matched too
    EXPECT_EQ(iniFindValue(document.get(), "C", "k"), nullptr);
    EXPECT_EQ(iniFindValue(document.get(), "A", "x"), nullptr);
    EXPECT_EQ(iniFindValue(document.get(), nullptr, "k"), nullptr);
    EXPECT_EQ(iniFindValue(document.get(), "A", nullptr), nullptr);
    EXPECT_EQ(iniFindValue(nullptr, "A", "k"), nullptr);
}

TEST(SetValue, RefusesNullArgumentsAndTextsThatDoNotFit) {
    const std::vector<node_record> original = {{S, "A", "", ""}, {E, "k", "1", ""}};
    ini_document document = makeDocument(original);
    std::string tooLong(INI_TEXT_MAX + 1, 'x');
    // The existing entry must keep its "1"; a cut value would be stored without any sign of it,
    // since iniSetValue returns nothing the test could check.
    iniSetValue(document.get(), "A", "k", tooLong.c_str()); // would be cut
    iniSetValue(document.get(), "A", tooLong.c_str(), "v"); // new key too long
    // Neither a header nor an entry may be left behind when the section name is refused.
    iniSetValue(document.get(), tooLong.c_str(), "k", "v"); // new section too long
    iniSetValue(document.get(), nullptr, "k", "v");
    iniSetValue(document.get(), "A", nullptr, "v");
    iniSetValue(document.get(), "A", "k", nullptr);
    iniSetValue(nullptr, "A", "k", "v"); // nothing to link to: nothing happens
    EXPECT_EQ(nodesOf(document.get()), original);

    std::string fits(INI_TEXT_MAX, 'y');
    // A value of the greatest length is accepted, which also shows that the refused calls left the
    // document usable.
    iniSetValue(document.get(), "A", "k", fits.c_str());
    EXPECT_EQ(iniFindValue(document.get(), "A", "k"), fits);
}

// The value given may be the entry's own text, or a part of it (AddressSanitizer
// reports an overlapping copy).
TEST(SetValue, ValueMayLieInsideTheEntryItSets) {
    ini_document document = makeDocument({{S, "A", "", ""}, {E, "k", "hello world", ""}});
    // This pointer leads into the entry's own storage, so the calls below read from the buffer
    // they write to.
    char* value = iniFindValue(document.get(), "A", "k");
    ASSERT_NE(value, nullptr);
    iniSetValue(document.get(), "A", "k", value);
    EXPECT_STREQ(value, "hello world");
    // Source and target overlap by all but two characters, so the copy must cope with overlap. The
    // old pointer then shows "llo world": the value is replaced in place and pointers from
    // iniFindValue see the change.
    iniSetValue(document.get(), "A", "k", value + 2);
    EXPECT_STREQ(value, "llo world");
}

TEST(Dump, PrintsKindNameAndValueOfEveryNode) {
    ini_document document =
        makeDocument({{R, "# config file", "", ""}, {S, "A", "", "c"}, {E, "k", "v", "c"}});
    // Capturing has to start before the dump and ends when the text is fetched. Comments are not
    // printed, nodes without a value leave a space after "value:", and a null document prints
    // nothing.
    testing::internal::CaptureStdout();
    iniDump(document.get());
    iniDump(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "type: -1, name: # config file, value: \n"
                                                      "type: 0, name: A, value: \n"
                                                      "type: 1, name: k, value: v\n");
}

// There is no result to check; the test passes if the call returns without crashing.
TEST(Free, AcceptsNull) {
    iniFree(nullptr);
}

} // namespace

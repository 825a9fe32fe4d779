// Tests of the value types and their text forms: the texts the put
// operations set, and the conversions that read them back.
#include "inifile/ini.h"
#include "tests/support/document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace zv::test;

namespace {

ini_document newDocument() {
    return ini_document(iniNewRaw("# config file"));
}

// An absent entry comes back as "<missing>", so the tests can tell it from an entry whose text is
// empty: an unrecognised scalar type gives "", an unrecognised array type gives "<missing>".
std::string valueOf(ini_node* document) {
    const char* text = iniFindValue(document, "S", "k");
    return text ? text : "<missing>";
}

// Only the type name tells the put how to read the bytes at &value, and the compiler does not
// check the pair, so T must be at least as wide as the type named. Texts do not go through here:
// "str" takes the characters themselves, not the address of a pointer to them.
template <typename T>
std::string scalarText(T value, const char* type) {
    ini_document document = newDocument();
    iniPutScalar(document.get(), "S", "k", &value, type);
    return valueOf(document.get());
}

TEST(PutScalar, TextOfEachType) {
    EXPECT_EQ(scalarText(int32_t{-1}, "int"), "-1");
    EXPECT_EQ(scalarText(int32_t{-1}, "int32"), "-1");
    EXPECT_EQ(scalarText(uint32_t{0xFFFFFFFF}, "uint32"), "4294967295");
    EXPECT_EQ(scalarText(uint8_t{0xFF}, "byte"), "255");
    EXPECT_EQ(scalarText(uint8_t{0xFF}, "uint8"), "255");
    // The same byte 0xFF is 255 as "uint8" and -1 as "int8": the sign comes from the type name,
    // not from T.
    EXPECT_EQ(scalarText(uint8_t{0xFF}, "int8"), "-1");
    EXPECT_EQ(scalarText(uint16_t{0xFFFF}, "short"), "-1");
    EXPECT_EQ(scalarText(uint16_t{0xFFFF}, "int16"), "-1");
    EXPECT_EQ(scalarText(uint16_t{0xFFFF}, "uint16"), "65535");
    EXPECT_EQ(scalarText(0.1, "dbl"), "0.1000000000");
    // int64 is written with its exact digits, so that it reads back whole.
    EXPECT_EQ(scalarText(int64_t{INT64_MAX}, "int64"), "9223372036854775807");
    // 2^53 + 1 is the first positive whole number a double cannot hold; a detour through double
    // would end in 992.
    EXPECT_EQ(scalarText(int64_t{9007199254740993}, "int64"), "9007199254740993");
    EXPECT_EQ(scalarText(int64_t{-5}, "int64"), "-5");
    EXPECT_EQ(scalarText(int64_t{1} << 40, "int64"), "1099511627776");
    // The "%s" must come out as it went in, which shows that the text is never used as a format,
    // and the " # c" stays part of the value in the document.
    ini_document text = newDocument();
    iniPutScalar(text.get(), "S", "k", "a b %s # c", "str");
    EXPECT_EQ(valueOf(text.get()), "a b %s # c");
}

// Type names are matched by case, so "Int" is as unknown as "float". The entry is still made, with
// empty text, where the array put makes none.
TEST(PutScalar, UnrecognisedTypeSetsEmptyText) {
    EXPECT_EQ(scalarText(int32_t{5}, "float"), "");
    EXPECT_EQ(scalarText(int32_t{5}, "Int"), "");
}

// One character over the limit is enough. The refusal leaves an existing value as it was, and in a
// fresh document the one node left is the raw line from newDocument, so no section is made either.
TEST(PutScalar, StrTooLongIsRefused) {
    ini_document document = newDocument();
    iniPutScalar(document.get(), "S", "k", "old", "str");
    std::string tooLong(INI_TEXT_MAX + 1, 'x');
    iniPutScalar(document.get(), "S", "k", tooLong.c_str(), "str");
    EXPECT_EQ(valueOf(document.get()), "old");
    ini_document fresh = newDocument();
    iniPutScalar(fresh.get(), "S", "k", tooLong.c_str(), "str");
    EXPECT_EQ(nodesOf(fresh.get()).size(), 1u) << "no empty entry is made";
}

// INT32_MIN stands for "as many as the vector holds"; every other count, zero and negative ones
// included, is passed on unchanged so that the tests can try it.
template <typename T>
std::string arrayText(std::vector<T> values, const char* type, int32_t count = INT32_MIN) {
    ini_document document = newDocument();
    iniPutArray(document.get(), "S", "k", values.data(), type,
                count == INT32_MIN ? static_cast<int32_t>(values.size()) : count);
    return valueOf(document.get());
}

TEST(PutArray, TextOfEachType) {
    EXPECT_EQ(arrayText<int32_t>({1, -2, 3}, "int"), "{1,-2,3}");
    // The count decides, not the vector: the two elements after the first are left out.
    EXPECT_EQ(arrayText<int32_t>({1, -2, 3}, "int", 1), "{1}");
    EXPECT_EQ(arrayText<double>({2.5}, "dbl"), "{2.5000000000}");
    EXPECT_EQ(arrayText<uint8_t>({255, 0}, "int8"), "{-1,0}");
    EXPECT_EQ(arrayText<uint8_t>({255, 0}, "byte"), "{255,0}");
    EXPECT_EQ(arrayText<int16_t>({-1, 7}, "uint16"), "{65535,7}");
    EXPECT_EQ(arrayText<uint32_t>({4294967295u}, "uint32"), "{4294967295}");
    EXPECT_EQ(arrayText<int64_t>({INT64_MIN, 9007199254740993}, "int64"),
              "{-9223372036854775808,9007199254740993}");
    EXPECT_EQ(arrayText<const char*>({"a b", "c"}, "str"), "{a b,c}");
}

TEST(PutArray, NothingChangesWithoutElementsOrType) {
    EXPECT_EQ(arrayText<int32_t>({1}, "int", 0), "<missing>");
    EXPECT_EQ(arrayText<int32_t>({1}, "int", -3), "<missing>");
    EXPECT_EQ(arrayText<int32_t>({1}, "float"), "<missing>");
    ini_document document = newDocument();
    // A null array with a positive count must be turned down before any element is read.
    iniPutArray(document.get(), "S", "k", nullptr, "int", 3);
    iniPutStrArray(document.get(), "S", "k", nullptr, 2);
    EXPECT_EQ(valueOf(document.get()), "<missing>");
}

TEST(PutArray, TextTooLongIsRefused) {
    // 102 elements of "1234," and braces are 511 characters; one more is not.
    std::vector<int32_t> fits(102, 1234);
    // 102 elements give 408 digits, 101 commas and 2 braces, 511 in all; 103 would give 412 + 102
    // + 2 = 516.
    EXPECT_EQ(arrayText(fits, "int").size(), 511u);
    ini_document document = newDocument();
    iniPutInt(document.get(), "S", "k", 7);
    std::vector<int32_t> tooMany(103, 1234);
    iniPutIntArray(document.get(), "S", "k", tooMany.data(), 103);
    // About two million characters of text, far over the limit; like the 103 elements before, it
    // must leave the 7 in place.
    std::vector<int32_t> huge(1 << 20, 1);
    iniPutIntArray(document.get(), "S", "k", huge.data(), 1 << 20);
    EXPECT_EQ(valueOf(document.get()), "7");
}

TEST(PutStrArray, WritesTextsUnchanged) {
    ini_document document = newDocument();
    const char* texts[] = {"a", "b"};
    iniPutStrArray(document.get(), "S", "k", texts, 2);
    EXPECT_EQ(valueOf(document.get()), "{a,b}");
}

// The byte shortcut writes its low 8 bits unsigned, so -1 becomes 255; the short one writes its
// low 16 bits signed, so 65535 becomes -1.
TEST(Shortcuts, KeepTheLowBits) {
    ini_document document = newDocument();
    iniPutByte(document.get(), "S", "byte", -1);
    iniPutShort(document.get(), "S", "short", 65535);
    iniPutInt(document.get(), "S", "int", INT32_MIN);
    iniPutDbl(document.get(), "S", "dbl", -1.5);
    const uint8_t bytes[] = {1, 200};
    const int16_t shorts[] = {-300};
    const double doubles[] = {0.25};
    iniPutByteArray(document.get(), "S", "bytes", bytes, 2);
    iniPutShortArray(document.get(), "S", "shorts", shorts, 1);
    iniPutDblArray(document.get(), "S", "doubles", doubles, 1);
    const std::pair<const char*, const char*> expected[] = {{"byte", "255"},
                                                            {"short", "-1"},
                                                            {"int", "-2147483648"},
                                                            {"dbl", "-1.5000000000"},
                                                            {"bytes", "{1,200}"},
                                                            {"shorts", "{-300}"},
                                                            {"doubles", "{0.2500000000}"}};
    for (auto [key, text] : expected)
        EXPECT_STREQ(iniFindValue(document.get(), "S", key), text) << key;
}

TEST(Conversions, HexDigit) {
    // The last two cases catch a lookup that drops high bits: 0xE1 without its top bit is 0x61,
    // the letter 'a', and 0x1FF lies beyond a single byte.
    const std::pair<int, int> cases[] = {{'7', 7},  {'0', 0},    {'a', 10}, {'A', 10},
                                         {'F', 15}, {'f', 15},   {'g', -1}, {' ', -1},
                                         {-1, -1},  {0x1FF, -1}, {0xE1, -1}};
    for (auto [c, digit] : cases)
        EXPECT_EQ(iniHexDigit(c), digit) << c;
}

TEST(Conversions, ParseInt) {
    // Hex counts only when "0x" opens the text: after a sign or a space the number is decimal and
    // ends at the x, giving 0. A leading zero does not mean octal, and values out of range stop at
    // the int32 limits, in hex too.
    const std::pair<const char*, int32_t> cases[] = {
        {"0x1F", 31},
        {"0X1f", 31},
        {"010", 10},
        {"0", 0},
        {"x", 0},
        {"12abc", 12},
        {"-0x10", 0},
        {" 0x10", 0},
        {"  -42", -42},
        {"+7", 7},
        {"", 0},
        {"4294967295", INT32_MAX},
        {"0xFFFFFFFF", INT32_MAX},
        {"-9999999999", INT32_MIN},
        {"0x", 0},
    };
    for (auto [text, value] : cases)
        EXPECT_EQ(iniParseInt(text), value) << "\"" << text << "\"";
    EXPECT_EQ(iniParseInt(nullptr), 0);
}

TEST(Conversions, ParseUint32) {
    // Negative numbers keep their int32 bits: -1 becomes 0xFFFFFFFF, and -9999999999 stops at
    // INT32_MIN first, hence 0x80000000. Positive ones stop at the uint32 maximum.
    const std::pair<const char*, uint32_t> cases[] = {
        {"4294967295", 4294967295u},
        {"0xFFFFFFFF", 4294967295u},
        {"-1", 0xFFFFFFFFu},
        {"2147483648", 2147483648u},
        {"99999999999", 4294967295u},
        {"-9999999999", 0x80000000u},
        {"0x10", 16},
        {"abc", 0},
    };
    for (auto [text, value] : cases)
        EXPECT_EQ(iniParseUint32(text), value) << "\"" << text << "\"";
}

TEST(Conversions, ParseInt64) {
    // Unlike iniParseInt, this takes a sign before "0x", and positive values past INT64_MAX wrap:
    // 2^64 - 1 reads as -1 and 2^63 as INT64_MIN.
    const std::pair<const char*, int64_t> cases[] = {
        {"123", 123},
        {"0x1F", 31},
        {"0X7fffffffffffffff", INT64_MAX},
        {"", 0},
        {"0x", 0},
        {"18446744073709551615", -1},
        {"9223372036854775808", INT64_MIN},
        {"9007199254740993", 9007199254740993},
        {"-9007199254740993", -9007199254740993},
        {"-9223372036854775808", INT64_MIN},
        {"+42", 42},
        {"-0x10", -16},
        {"12abc", 12},
        {"0x1fz", 31},
        {"-", 0},
    };
    for (auto [text, value] : cases)
        EXPECT_EQ(iniParseInt64(text), value) << "\"" << text << "\"";
}

TEST(Conversions, Resize) {
    auto* block = static_cast<unsigned char*>(malloc(8));
    // "\10" is octal for 8, so these are the bytes 1 to 8 without the terminator.
    memcpy(block, "\1\2\3\4\5\6\7\10", 8);
    // The arguments are the old size, then the new one. The block really holds 5 to 8 behind the
    // stated 4 bytes, so the zeros expected next prove that the grown part is cleared.
    block = static_cast<unsigned char*>(iniResize(block, 4, 8));
    EXPECT_EQ(std::vector<int>(block, block + 8), (std::vector<int>{1, 2, 3, 4, 0, 0, 0, 0}));
    block = static_cast<unsigned char*>(iniResize(block, 8, 2));
    EXPECT_EQ(std::vector<int>(block, block + 2), (std::vector<int>{1, 2}));
    free(block);
}

// The count starts at -5, so a parse that forgets to set it shows up. T must match the element
// size of the type, as the block is untyped; a null result becomes an empty vector.
template <typename T>
std::vector<T> parsed(const char* text, const char* type, int32_t* count) {
    *count = -5;
    void* array = iniParseArray(text, count, type);
    std::vector<T> values;
    if (array) values.assign(static_cast<T*>(array), static_cast<T*>(array) + *count);
    free(array);
    return values;
}

TEST(ParseArray, Tables) {
    int32_t count;
    struct int_case {
        const char* text;
        std::vector<int32_t> values;
    };
    // The text must open with the brace, while the closing one may be missing; what follows the
    // first closing brace is ignored. Runs of commas and spaces separate once and make no empty
    // elements.
    const int_case ints[] = {
        {"{1, 2,,3}", {1, 2, 3}},
        {"{0x10,010}", {16, 10}},
        {"{4", {4}},
        {"{1, -2 ,3", {1, -2, 3}},
        {"{ 7 }", {7}},
        {"{\t5}", {5}},
        {"{}", {}},
        {" {1}", {}},
        {"1,2", {}},
        {"{", {}},
        {"{ , }", {}},
        {"", {}},
        {"{1}2,3}", {1}},
    };
    for (const int_case& c : ints) {
        EXPECT_EQ(parsed<int32_t>(c.text, "int", &count), c.values) << c.text;
        EXPECT_EQ(count, static_cast<int32_t>(c.values.size())) << c.text;
    }
    // The tab belongs to the token: "\t" then a separated 5 are two tokens.
    EXPECT_EQ(parsed<int32_t>("{\t 5}", "int", &count), (std::vector<int32_t>{0, 5}));
    // Elements keep their low bits instead of stopping at a limit: 300 - 256 = 44, and below,
    // 70000 - 65536 = 4464.
    EXPECT_EQ(parsed<uint8_t>("{300,-1}", "byte", &count), (std::vector<uint8_t>{44, 255}));
    // An unknown type is read as bytes here, although the array put refuses it.
    EXPECT_EQ(parsed<uint8_t>("{7}", "float", &count), (std::vector<uint8_t>{7}));
    EXPECT_EQ(parsed<int16_t>("{70000,-1}", "short", &count), (std::vector<int16_t>{4464, -1}));
    EXPECT_EQ(parsed<uint32_t>("{4294967295,-1}", "uint32", &count),
              (std::vector<uint32_t>{4294967295u, 4294967295u}));
    EXPECT_EQ(parsed<int64_t>("{-9007199254740993,0x10}", "int64", &count),
              (std::vector<int64_t>{-9007199254740993, 16}));
    // A token that is no number still takes its place, as 0.
    EXPECT_EQ(parsed<double>("{2.5,1e3,x}", "dbl", &count), (std::vector<double>{2.5, 1000.0, 0}));
    // The count still holds 3 from the call before, so the 0 checked next was really written.
    EXPECT_EQ(iniParseArray(nullptr, &count, "int"), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(ParseArray, StrElementsLiveInTheBlock) {
    int32_t count = 0;
    // Spaces separate texts too, so "{a b,c}", which the put makes from two texts, reads back as
    // three.
    char** texts = static_cast<char**>(iniParseArray("{a b,c}", &count, "str"));
    ASSERT_NE(texts, nullptr);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(texts[0], "a");
    EXPECT_STREQ(texts[1], "b");
    EXPECT_STREQ(texts[2], "c");
    free(texts); // one block: nothing else to release (LeakSanitizer checks)
}

TEST(ParseArray, ManyElementsBeyondANodesText) {
    std::string text = "{";
    for (int i = 0; i < 100000; ++i)
        text += std::to_string(i) + ",";
    // The text ends in a comma with no closing brace, and neither may add or lose an element.
    int32_t count = 0;
    auto* values = static_cast<int32_t*>(iniParseArray(text.c_str(), &count, "int"));
    ASSERT_EQ(count, 100000);
    EXPECT_EQ(values[99999], 99999);
    free(values);
}

} // namespace

// The mapping of the eleven settings onto a document, in process: the result
// of each mode, what a load leaves alone, and the configuration branch of
// load whatever the extension.
#include <gtest/gtest.h>

#include "api/load_save.h"
#include "api/settings_io.h"
#include "tests/support/module.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_file.h"

namespace {

using namespace zv::test;

// A document from lines, built with the library's constructors.
struct built_document {
    ini_node* first = nullptr;
    // Takes over the nodes and chains them in list order; an empty list leaves `first` null.
    explicit built_document(std::initializer_list<ini_node*> nodes) {
        ini_node* last = nullptr;
        // The conditional picks the pointer to fill: `first` for the first node, and the previous
        // node's `next` from then on.
        for (ini_node* node : nodes) {
            (last ? last->next : first) = node;
            last = node;
        }
    }
    // Nodes that a save appended hang from the same chain, so they are released here too.
    ~built_document() { iniFree(first); }
    // A copy would hold the same `first` and free the chain a second time.
    built_document(const built_document&) = delete;
    built_document& operator=(const built_document&) = delete;
};

TEST(SettingsIO, SaveAddsTheSectionWithElevenKeysInOrder) {
    built_document doc({iniNewRaw("# config file")});
    mpa_settings settings = filledSettings(0);
    // Eleven keys counted up from -5 get -5 to 5: each field differs, so two swapped keys would
    // show, and negative numbers and zero are covered.
    int32_t value = -5;
    for (const mpa_settings_key& k : MPA_SETTINGS_KEYS)
        settings.*k.field = value++;
    EXPECT_EQ(mpaSettingsIO("save", doc.first, &settings), 0);

    ini_node* node = doc.first->next;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->kind, INI_SECTION);
    EXPECT_STREQ(node->name, "MPA Settings");
    // Counts from the same start again, so the walk expects the numbers in table order.
    value = -5;
    for (const mpa_settings_key& k : MPA_SETTINGS_KEYS) {
        node = node->next;
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(node->name, k.key);
        EXPECT_EQ(node->value, std::to_string(value++));
    }
    EXPECT_EQ(node->next, nullptr);
}

TEST(SettingsIO, LoadSetsOnlyWhatItFindsAndReportsMissingKeys) {
    // Section and keys are spelled in another case than the table's, so the load has to match
    // names without regard to case.
    built_document partial({iniNewSection("mpa settings", nullptr),
                            iniNewEntry("AUDIO_BITRATE", "192", nullptr),
                            iniNewEntry("Emphasis", "3", nullptr)});
    mpa_settings settings = filledSettings(0xEE);
    mpa_settings expected = filledSettings(0xEE);
    expected.audio_bitrate = 192;
    expected.emphasis = 3;
    // Two values were found and set, yet the result is 1 because the other nine keys are missing.
    EXPECT_EQ(mpaSettingsIO("load", partial.first, &settings), 1);
    EXPECT_TRUE(sameBytes(settings, expected));

    built_document full({iniNewSection("MPA SETTINGS", nullptr)});
    for (const mpa_settings_key& k : MPA_SETTINGS_KEYS)
        iniSetValue(full.first, "MPA Settings", k.key, "7");
    EXPECT_EQ(mpaSettingsIO("load", full.first, &settings), 0);
    for (const mpa_settings_key& k : MPA_SETTINGS_KEYS)
        EXPECT_EQ(settings.*k.field, 7) << k.key;
}

TEST(SettingsIO, UnknownModeChangesNothing) {
    built_document doc(
        {iniNewSection("MPA Settings", nullptr), iniNewEntry("audio_type", "2", nullptr)});
    mpa_settings settings = filledSettings(0x42);
    mpa_settings before = settings;
    for (const char* mode : {"Load", "SAVE", ""}) {
        EXPECT_EQ(mpaSettingsIO(mode, doc.first, &settings), 1) << mode;
        EXPECT_TRUE(sameBytes(settings, before));
        EXPECT_STREQ(doc.first->next->value, "2");
        // A save would have appended the ten missing keys after audio_type, so the entry must
        // still be the last node.
        EXPECT_EQ(doc.first->next->next, nullptr);
    }
}

TEST(LoadFile, ReadsAnyExtension) {
    temp_dir dir;
    std::string path = dir / "settings.txt";
    writeFile(path, "[MPA Settings]\naudio_layer = 1\n");
    mpa_settings settings = filledSettings(0);
    EXPECT_EQ(mpaConfigLoad(&settings, path.c_str()), 1);
    // One key of eleven is enough for 0 here, while mpaSettingsIO gives 1 for missing keys.
    EXPECT_EQ(mpaConfigLoadFile(&settings, path.c_str()), 0);
    EXPECT_EQ(settings.audio_layer, 1);
    EXPECT_EQ(mpaConfigLoadFile(nullptr, path.c_str()), 1);
    EXPECT_EQ(mpaConfigLoadFile(&settings, nullptr), 1);
}

} // namespace

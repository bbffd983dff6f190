/*
 * Checks that a preset whose texts end in bytes that are not valid UTF-8 shows each text with one
 * U+FFFD appended, wherever the browser shows it. For each breakage, addSharedPreset writes an
 * encoded preset straight into the presets folder and waits for a library scan. The test then
 * refreshes the browser and selects its single row. It checks the row and filter chips, the load
 * status line, and the EDIT card's fields and tag chip. It also compares a painted PresetBar with
 * one painted from mended texts. Each pass removes the file and rescans, so the next breakage
 * starts from an empty list.
 */
#include "PresetBrowserFixture.h"

#include <filesystem>
#include <fstream>

namespace
{
using tesk::uitest::PresetBrowserFixture;
using tesk::uitest::PresetRow;

/** A preset file as another user may share it: its texts end in bytes that are not UTF-8. */
struct Breakage
{
    // Streamed into every failure message, so a failing check names the breakage it ran with.
    const char* what;
    // Appended to the end of every text of the preset, so everything before it stays valid.
    std::string bytes;
};

// Each entry is one pass of the loop in the test below. The test expects exactly one row, so each
// pass relies on the previous file having been removed.
const Breakage kBreakages[] = {{"a sequence cut at the end", "\xE8\x80"},
                               {"a stray continuation byte", "\xB1"},
                               {"0xFF", "\xFF"}};

// Builds the text the UI is expected to show: the valid prefix followed by a single U+FFFD. The
// test expects this same string for every breakage, the two-byte one included.
juce::String replaced(const char* text)
{
    return juce::String(text) + juce::String::charToString(0xFFFD);
}

// Adds to the shared fixture two things: a way to bring in a preset that bypasses the library's
// save, and a way to paint a PresetBar for any row.
class PresetBrokenTextTest : public PresetBrowserFixture
{
protected:
    /** Writes the file straight into the user folder and lets a scan index it, as when
        the file arrives from outside the plug-in. */
    std::string addSharedPreset(const std::string& fileName, const std::string& broken)
    {
        // Sets the product to the slug the fixture's library is configured with; the fixture's
        // document() leaves it unset.
        tesk::db::PresetDocument preset;
        preset.meta.product = "tesk-shaper";
        preset.meta.name = "Pad" + broken;
        preset.meta.author = "Ann" + broken;
        preset.meta.description = "Warm" + broken;
        preset.meta.tags = {"pad" + broken};
        // The state bytes are plain; only the texts carry the breakage.
        preset.data = {3, 42};

        // This is the same presets folder that saveFactory writes under. The EXPECT below checks
        // that the scan picked the file up.
        const auto folder = std::filesystem::path(root) / "presets";
        std::filesystem::create_directories(folder);
        const auto path = (folder / (fileName + ".tkshaperpreset")).string();
        // Binary mode writes the encoded bytes unchanged, the broken ones included.
        std::ofstream(path, std::ios::binary) << tesk::db::encodeTkPreset(preset);

        // Blocks until the library's indexer finishes a scan requested after this call.
        scanAndWait();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value. A missing index is reported and the path is still returned for
        // cleanup.
        EXPECT_TRUE(library.byPath(path).has_value()) << "the scan indexed " << path;
        return path;
    }

    // Paints a fresh 320 x 30 PresetBar with the row shown as loaded, and returns its snapshot
    // image. Two rows can then be compared pixel by pixel.
    juce::Image paintBar(const PresetRow& row, const juce::String& snapshotName)
    {
        tesk::ui::presets::PresetBar bar{library, host, {"PRESETS"}};
        bar.setSize(320, 30);
        bar.setLoaded(row);
        return tesk::uitest::snapshot(bar, snapshotName);
    }
};
} // namespace

TEST_F(PresetBrokenTextTest, EveryTextOfASharedPresetShowsWithReplacementCharacters)
{
    // One pass per breakage, each starting from an empty presets folder.
    for (const auto& breakage : kBreakages)
    {
        const auto path = addSharedPreset("Shared", breakage.bytes);
        // Ticks the browser at the current clock, so it searches the library again after the scan.
        refresh();
        // Exactly one row proves that the previous pass's file has left the index.
        ASSERT_EQ(browser->model.rows.size(), 1u) << breakage.what;
        select(0);

        // The list and its chips.
        tesk::uitest::snapshot(*browser, "preset-browser-broken-utf8");
        // The same view rendered at scale 2.
        tesk::uitest::snapshot(*browser, "preset-browser-broken-utf8-2x", 2.0f);
        auto* row = rowComponent(0);
        ASSERT_NE(row, nullptr) << breakage.what;
        ASSERT_EQ(row->chipButtons().size(), 1u) << breakage.what;
        // The row chip must equal the tag with exactly one U+FFFD. The filter chip below is only
        // checked by how it starts.
        EXPECT_EQ(row->chipButtons()[0]->getButtonText(), replaced("pad")) << breakage.what;
        ASSERT_EQ(browser->chipFlow.chipButtons().size(), 1u) << breakage.what;
        EXPECT_TRUE(browser->chipFlow.chipButtons()[0]->getButtonText().startsWith(replaced("pad")))
            << breakage.what;

        // Loading names it in the status line.
        browser->loadSelected();
        // The status line names the mended text.
        EXPECT_EQ(status(), "Loaded " + replaced("Pad")) << breakage.what;

        // The card of EDIT, with its tag chip.
        browser->beginEdit();
        ASSERT_TRUE(browser->saveCard.isVisible()) << breakage.what;
        EXPECT_EQ(browser->saveCard.nameField.getText(), replaced("Pad")) << breakage.what;
        EXPECT_EQ(browser->saveCard.authorField.getText(), replaced("Ann")) << breakage.what;
        EXPECT_EQ(browser->saveCard.descriptionField.getText(), replaced("Warm")) << breakage.what;
        const auto& tagChips = browser->saveCard.tagEditor.chipButtons();
        ASSERT_EQ(tagChips.size(), 1u) << breakage.what;
        EXPECT_TRUE(tagChips[0]->getButtonText().startsWith(replaced("pad"))) << breakage.what;
        tesk::uitest::snapshot(*browser, "preset-save-card-broken-utf8");
        tesk::uitest::snapshot(*browser, "preset-save-card-broken-utf8-2x", 2.0f);
        // Hides the card directly, so the bar painting and the next pass run with it closed.
        browser->saveCard.setVisible(false);

        // The bar draws the name and author exactly as the same texts with U+FFFD would.
        auto mended = browser->model.rows[0];
        mended.name = replaced("Pad").toStdString();
        mended.author = replaced("Ann").toStdString();
        const auto broken = paintBar(browser->model.rows[0], "preset-bar-broken-utf8");
        const auto expected = paintBar(mended, "preset-bar-mended-utf8");
        // The bar painted from the broken row must match the mended one with no differing pixels.
        EXPECT_EQ(tesk::uitest::countDifferences(broken, expected, {}, 0), 0) << breakage.what;

        // Removing the file, rescanning and refreshing empties the list for the next breakage.
        std::filesystem::remove(path);
        scanAndWait();
        refresh();
    }
}

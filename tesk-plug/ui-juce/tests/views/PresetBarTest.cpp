/*
 * Tests PresetBar against a real preset library kept in a fresh temporary folder. The fixture
 * saves presets through the library and calls tick, so the bar reloads its model when the
 * library's change counter moves. Tests then drive the bar through its previous, next and save
 * buttons and through setLoaded, clearLoaded and step. RecordingHost records the state bytes
 * applied and the names reported, and the bar's callbacks record loaded rows, name clicks and save
 * requests. The last tests check layout, border handling through the look-and-feel mixin, the
 * contrast of the name and the painted pixels.
 */
#include "UiTestSupport.h"

#include <tesk_ui_presets/tesk_ui_presets.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace
{
using tesk::db::PresetRow;
using tesk::ui::presets::PresetBar;

// Captures an empty state and records each applied state and each loaded name in order; the
// remaining overrides return fixed values.
class RecordingHost : public tesk::ui::presets::PresetHost
{
public:
    std::vector<std::uint8_t> captureState() override { return {}; }
    void applyState(std::span<const std::uint8_t> data) override { applied.emplace_back(data.begin(), data.end()); }
    std::string productSlug() const override { return "tesk-shaper"; }
    std::string pluginVersion() const override { return "2026.09.170"; }
    std::string defaultAuthor() const override { return {}; }
    void presetLoaded(const std::string& name) override { loadedNames.push_back(name); }
    void authorUsed(const std::string&) override {}

    std::vector<std::vector<std::uint8_t>> applied;
    std::vector<std::string> loadedNames;
};

// mkdtemp fills in the XXXXXX in place and creates the directory, giving each fixture its own
// folder; without one no test can run, so the process aborts.
std::string makeTempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tesk-bar-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    return pattern;
}

/** A real preset library in a temporary folder, and a 320 x 30 bar over it. */
class PresetBarTest : public ::testing::Test
{
protected:
    PresetBarTest()
    {
        bar.setSize(320, 30);
        bar.onPresetLoaded = [this](const PresetRow& row) { loadedRows.push_back(row.name); };
        bar.onNameClicked = [this] { ++nameClicks; };
    }

    ~PresetBarTest() override
    {
        // Cleanup errors are ignored so that a failed removal cannot fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // Opening must succeed before any test body runs; an ASSERT in SetUp stops the test.
    void SetUp() override { ASSERT_TRUE(library.open()) << library.lastError(); }

    std::string save(const std::string& name, const std::string& author, std::uint8_t stateByte)
    {
        tesk::db::PresetDocument document;
        document.meta.name = name;
        document.meta.author = author;
        // The first byte marks which preset this is in host.applied; Bravo's state, for example,
        // is {2, 42}.
        document.data = {stateByte, 42};
        const auto result = library.save(document, {});
        EXPECT_TRUE(result.success) << result.error;
        return result.path;
    }

    // Tests index rows as Alpha, Bravo, Charlie; tick is what makes the bar notice the saves.
    void saveThree()
    {
        save("Alpha", "Ann", 1);
        save("Bravo", "Ben", 2);
        save("Charlie", "", 3);
        bar.tick();
        ASSERT_EQ(bar.presetModel().rows.size(), 3u);
    }

    const PresetRow& row(size_t index) const { return bar.presetModel().rows.at(index); }

    std::string loadedName() const
    {
        const auto& loaded = bar.presetModel().loaded;
        return loaded ? loaded->name : std::string("<none>");
    }

    // Members initialise in declaration order: root exists before the library config uses it, and
    // the library and host exist before the bar that refers to them.
    const std::string root = makeTempFolder();
    tesk::ui::presets::JuceFileSystem fileSystem;
    tesk::db::PresetLibrary library{
        tesk::ui::presets::productConfig("tesk-shaper", "2026.09.170", juce::File(root), {".tkshaperpreset"}),
        fileSystem};
    RecordingHost host;
    PresetBar bar{library, host, {"PRESETS"}};
    std::vector<std::string> loadedRows;
    int nameClicks = 0;
};
} // namespace

TEST_F(PresetBarTest, WithNothingLoadedNextLoadsTheFirstAndPreviousTheLast)
{
    saveThree();
    EXPECT_TRUE(bar.previousButton().isEnabled());
    EXPECT_TRUE(bar.nextButton().isEnabled());

    // With nothing loaded, next loads row 0; its state {1, 42} reaches the host and both callbacks
    // fire exactly once.
    tesk::uitest::click(bar.nextButton());
    EXPECT_EQ(loadedName(), "Alpha");
    EXPECT_EQ(host.applied, (std::vector<std::vector<std::uint8_t>>{{1, 42}}));
    EXPECT_EQ(host.loadedNames, std::vector<std::string>{"Alpha"});
    EXPECT_EQ(loadedRows, std::vector<std::string>{"Alpha"});

    bar.clearLoaded();
    // With nothing loaded, previous loads the last row.
    tesk::uitest::click(bar.previousButton());
    EXPECT_EQ(loadedName(), "Charlie");
    EXPECT_EQ(host.applied.back(), (std::vector<std::uint8_t>{3, 42}));
}

TEST_F(PresetBarTest, StepsStopAtBothEndsWithoutWrapping)
{
    saveThree();

    struct Case
    {
        size_t loaded;
        bool previous, next;
        const char* afterPrevious;
        const char* afterNext;
    };

    // Each case gives the loaded row, the expected enabled flags of both buttons, and the name
    // after a step back and a step forward; a step past an end leaves the loaded preset unchanged.
    for (const auto c : {Case{0, false, true, "Alpha", "Bravo"}, Case{1, true, true, "Alpha", "Charlie"},
                         Case{2, true, false, "Bravo", "Charlie"}})
    {
        bar.setLoaded(row(c.loaded));
        EXPECT_EQ(bar.previousButton().isEnabled(), c.previous) << c.loaded;
        EXPECT_EQ(bar.nextButton().isEnabled(), c.next) << c.loaded;

        bar.step(-1);
        EXPECT_EQ(loadedName(), c.afterPrevious) << c.loaded;
        // Reset to the same row, because the step back may have moved it.
        bar.setLoaded(row(c.loaded));
        bar.step(1);
        EXPECT_EQ(loadedName(), c.afterNext) << c.loaded;
    }

    // Six steps, two of which hit an end, leave four loads; setLoaded itself reports nothing to
    // the host.
    EXPECT_EQ(host.loadedNames.size(), 4u) << "a step past an end loads nothing";
}

TEST_F(PresetBarTest, APresetNoLongerListedKeepsItsNameAndStepsFromTheEnds)
{
    saveThree();
    // A copy of Bravo pointed at a path that is not in the list.
    auto gone = row(1);
    gone.path = root + "/presets/Elsewhere.tkshaperpreset";
    gone.name = "Elsewhere";
    bar.setLoaded(gone);

    // When the loaded preset is not listed, both directions stay enabled.
    EXPECT_TRUE(bar.previousButton().isEnabled());
    EXPECT_TRUE(bar.nextButton().isEnabled());

    // Next from an unlisted preset goes to the first row, and previous goes to the last.
    bar.step(1);
    EXPECT_EQ(loadedName(), "Alpha");
    bar.setLoaded(gone);
    // A tick keeps the unlisted preset's name rather than clearing it.
    bar.tick();
    EXPECT_EQ(loadedName(), "Elsewhere");
    bar.step(-1);
    EXPECT_EQ(loadedName(), "Charlie");
}

TEST_F(PresetBarTest, AnUnreadablePresetChangesNothing)
{
    saveThree();
    bar.setLoaded(row(0));
    // Overwriting Bravo's file makes the next step fail to read it.
    ASSERT_TRUE(juce::File(row(1).path).replaceWithText("not a preset"));

    bar.step(1);
    EXPECT_EQ(loadedName(), "Alpha");
    EXPECT_TRUE(host.applied.empty());
    EXPECT_TRUE(host.loadedNames.empty());
    EXPECT_TRUE(loadedRows.empty());
}

TEST_F(PresetBarTest, AnEmptyLibraryDisablesSteppingButTheNameStillOpensTheBrowser)
{
    bar.tick();
    EXPECT_FALSE(bar.previousButton().isEnabled());
    EXPECT_FALSE(bar.nextButton().isEnabled());

    // A press in the middle of the name area fires onNameClicked even when no presets exist.
    bar.mouseDown(tesk::uitest::mouseEvent(bar, bar.nameArea().getCentre().toFloat()));
    EXPECT_EQ(nameClicks, 1);

    // Presses on the bar's button cells are not presses on the name.
    for (const auto* button : {&bar.previousButton(), &bar.nextButton(), &bar.saveButton()})
        bar.mouseDown(tesk::uitest::mouseEvent(bar, button->getBounds().getCentre().toFloat()));
    EXPECT_EQ(nameClicks, 1);
}

TEST_F(PresetBarTest, TheListFollowsTheLibrarysChangeCounter)
{
    saveThree();
    bar.setLoaded(row(0));

    // Files changed behind the library's back are not seen until the counter moves.
    ASSERT_TRUE(juce::File(row(2).path).deleteFile());
    // The counter has not moved, so the model still lists the deleted file.
    bar.tick();
    EXPECT_EQ(bar.presetModel().rows.size(), 3u);

    tesk::db::PresetMeta meta;
    meta.name = "Alpha";
    meta.author = "Ann Other";
    meta.tags = {"pad"};
    // Updating through the library moves the counter, so the next tick reloads the model and
    // refreshes the loaded row too.
    ASSERT_TRUE(library.updateMetadata(row(0).path, meta, {}).success);
    bar.tick();
    EXPECT_EQ(bar.presetModel().generation, library.changeCounter.load());
    ASSERT_TRUE(bar.presetModel().loaded.has_value());
    EXPECT_EQ(bar.presetModel().loaded->author, "Ann Other") << "the loaded preset shows its new data";
    EXPECT_EQ(bar.presetModel().loaded->tags, std::vector<std::string>{"pad"});

    save("Delta", "Dee", 4);
    bar.tick();
    EXPECT_EQ(bar.presetModel().rows.size(), 4u);
}

TEST_F(PresetBarTest, SaveAsksTheOwnerWithTheLoadedPreset)
{
    saveThree();
    std::vector<std::optional<PresetRow>> requests;
    // The callback gets the loaded row, or nullopt when nothing is loaded.
    bar.onSaveRequested = [&requests](std::optional<PresetRow> loaded) { requests.push_back(std::move(loaded)); };

    tesk::uitest::click(bar.saveButton());
    bar.setLoaded(row(1));
    tesk::uitest::click(bar.saveButton());

    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].has_value());
    ASSERT_TRUE(requests[1].has_value());
    EXPECT_EQ(requests[1]->path, row(1).path);
}

TEST_F(PresetBarTest, LayoutOfTheButtonsAndTheNameArea)
{
    // At 320 x 30, previous takes the left 30 px cell and next and save the right two, leaving 320
    // - 90 = 230 px for the name.
    EXPECT_EQ(bar.previousButton().getBounds(), juce::Rectangle<int>(0, 0, 30, 30));
    EXPECT_EQ(bar.nextButton().getBounds(), juce::Rectangle<int>(260, 0, 30, 30));
    EXPECT_EQ(bar.saveButton().getBounds(), juce::Rectangle<int>(290, 0, 30, 30));
    EXPECT_EQ(bar.nameArea(), juce::Rectangle<int>(30, 0, 230, 30));
    EXPECT_EQ(bar.previousButton().iconArea(), juce::Rectangle<int>(8, 8, 14, 14));

    struct Bordered : juce::LookAndFeel_V4, PresetBar::LookAndFeelMethods
    {
        // The border is 2 px top and bottom and 3 px left and right.
        juce::BorderSize<int> getPresetBarBorder(const PresetBar&) override { return {2, 3, 2, 3}; }
        void drawPresetBarOutline(juce::Graphics&, PresetBar&, juce::Rectangle<int> content) override
        {
            outlined = content;
        }
        juce::Rectangle<int> outlined;
    } look;

    bar.setLookAndFeel(&look);
    // 320 - 6 by 30 - 4 gives 314 x 26 at (3, 2), and save sits at 3 + 314 - 30 = 287.
    EXPECT_EQ(bar.cellArea(), juce::Rectangle<int>(3, 2, 314, 26));
    EXPECT_EQ(bar.previousButton().getBounds(), juce::Rectangle<int>(3, 2, 30, 26)) << "laid out again";
    EXPECT_EQ(bar.saveButton().getBounds(), juce::Rectangle<int>(287, 2, 30, 26));
    // Painting calls drawPresetBarOutline with the cell area, which the look records.
    tesk::uitest::paintToImage(bar);
    EXPECT_EQ(look.outlined, bar.cellArea());
    bar.setLookAndFeel(nullptr);

    bar.setSize(50, 30);
    // At 50 px the three 30 px cells need 90, so the name area clamps to zero width instead of
    // going negative.
    EXPECT_EQ(bar.nameArea().getWidth(), 0);
}

TEST_F(PresetBarTest, TheNameReachesSevenToOneWhateverTheInk)
{
    saveThree();
    auto palette = PresetBar::defaultPalette();
    palette.background = juce::Colour(0xff202030u);
    palette.ink = juce::Colour(0xff404060u);
    bar.setPalette(palette);
    bar.setLoaded(row(2)); // Charlie, no author

    // The low-contrast palette ink is raised to at least 7:1 against the background; the muted
    // variant is that ink at 60% alpha.
    const auto ink = bar.nameInk(false);
    EXPECT_GE(tesk::ui::contrastRatio(ink, palette.background), 7.0f);
    EXPECT_EQ(bar.nameInk(true), ink.withMultipliedAlpha(0.6f));

    const auto image = tesk::uitest::snapshot(bar, "preset-bar-low-contrast-ink");
    const auto text = bar.nameArea().reduced(10, 4);
    // With a tolerance of 8, some pixels in the text area differ from the raised ink and some
    // match it.
    EXPECT_GT(tesk::uitest::countDifferingPixels(image, ink, text, 8), 0);
    EXPECT_LT(tesk::uitest::countDifferingPixels(image, ink, text, 8), text.getWidth() * text.getHeight())
        << "some pixels are the raised ink itself";

    // The icons take the pushed ink; clearing the palette restores the defaults.
    EXPECT_EQ(bar.nextButton().findColour(juce::TextButton::textColourOffId), palette.ink);
    bar.clearPalette();
    // Clearing the palette brings back the default ink 0xffffe135 on the icons.
    EXPECT_EQ(bar.nextButton().findColour(juce::TextButton::textColourOffId), juce::Colour(0xffffe135u));
}

TEST_F(PresetBarTest, NamePlaceholderAuthorAndIconsShow)
{
    const auto background = bar.col(PresetBar::ColourIds::background);
    const auto text = bar.nameArea().reduced(10, 0);

    // An empty library makes the bar show its placeholder.
    bar.tick();
    auto image = tesk::uitest::snapshot(bar, "preset-bar-placeholder");
    EXPECT_TRUE(tesk::uitest::showsInk(image, background, text)) << "placeholder";
    for (auto* button : {&bar.previousButton(), &bar.nextButton(), &bar.saveButton()})
        EXPECT_TRUE(tesk::uitest::showsInk(image, background, button->getBounds()))
            << button->getName() << ": disabled icons still show";

    saveThree();
    PresetRow longName = row(0);
    longName.name = "A preset with a name far too long for the bar";
    longName.author = "Zed";
    bar.setLoaded(longName);
    image = tesk::uitest::snapshot(bar, "preset-bar-long-name");
    tesk::uitest::snapshot(bar, "preset-bar-long-name-2x", 2.0f);

    // The name comes first; "by Zed" follows in what it leaves, at the end of the text area.
    const auto muted = bar.col(PresetBar::ColourIds::mutedInk);
    // The last 40 px of the text area, where the author is drawn.
    const auto authorArea = text.withTrimmedLeft(text.getWidth() - 40);
    const auto authorInk = text.getWidth() * text.getHeight() -
                           tesk::uitest::countDifferingPixels(image, muted, authorArea, 60);
    EXPECT_GT(authorInk, 10) << "muted author pixels at the right end";
    EXPECT_TRUE(tesk::uitest::showsInk(image, background, text.withWidth(60))) << "name";

    const auto divider = bar.col(PresetBar::ColourIds::divider);
    // Dividers sit at the left and right edges of the name area and at x 290, between next and
    // save.
    EXPECT_EQ(image.getPixelAt(bar.nameArea().getX(), 15), divider);
    EXPECT_EQ(image.getPixelAt(bar.nameArea().getRight(), 15), divider);
    EXPECT_EQ(image.getPixelAt(bar.nameArea().getRight() + 30, 15), divider);
    // The top row at x 100 is drawn in the outline colour.
    EXPECT_EQ(image.getPixelAt(100, 0), bar.col(PresetBar::ColourIds::outline));
}

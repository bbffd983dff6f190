/*
 * Pixel tests for the preset edit card and the preset bar when texts are long or many: a file name
 * at the name limit, 300-character authors, 500 tags and 250 tag suggestions. Each test saves
 * presets through the fixture and opens one in the card with editRowNamed, or builds its own
 * PresetBar. It then paints to images and compares regions against a short-text reference image,
 * against the colour an empty region shows, or at single pixels. Card tests run once for each
 * entry in kLayouts and close the browser after each pass. RepaintCounter is installed as the
 * bar's cached image to count its repaint requests.
 */
#include "PresetBrowserFixture.h"

#include <filesystem>

namespace
{
using tesk::uitest::PresetBrowser;
using tesk::uitest::PresetBrowserFixture;
using tesk::uitest::PresetRow;
using Rect = juce::Rectangle<int>;
using Layout = PresetBrowser::Layout;

// Passed to showsInk as a background colour, and expected as the exact fill of the highlighted
// suggestion row.
const juce::Colour kAccent{0xffffe135u};

// The key press carries c as its text character as well as its key code, so a focused text editor
// inserts c as if it were typed.
juce::KeyPress typed(char c)
{
    return juce::KeyPress(c, {}, (juce::juce_wchar)c);
}

// Gives "prefix 000", "prefix 001" and so on: numberedTags("pad", 250) ends with "pad 249", the
// tag the suggestion test expects last; the zero padding keeps numbers up to 999 three digits
// wide.
std::vector<std::string> numberedTags(const std::string& prefix, int count)
{
    std::vector<std::string> tags;
    for (int i = 0; i < count; ++i)
        tags.push_back(prefix + " " + juce::String(i).paddedLeft('0', 3).toStdString());
    return tags;
}

struct LayoutCase
{
    const char* name;
    Layout layout;
};

// Each card test loops over both cases and puts the case name into its failure messages and
// snapshot names.
const LayoutCase kLayouts[] = {{"stacked", Layout::stacked}, {"horizontal", Layout::horizontal}};

class PresetLongLayoutTest : public PresetBrowserFixture
{
protected:
    PresetBrowser::SaveCard& card() { return browser->saveCard; }
    tesk::ui::presets::TagEditor& tagEditor() { return card().tagEditor; }

    void editRowNamed(const std::string& name)
    {
        // Refreshing first puts presets saved since the last refresh into the list; a failed
        // ASSERT here ends only this helper, not the calling test.
        refresh();
        const auto index = rowIndexNamed(name);
        ASSERT_GE(index, 0) << name;
        select(index);
        browser->beginEdit();
        ASSERT_TRUE(card().isVisible());
    }

    /** A part of the card, in the card's coordinates. */
    Rect inCard(const juce::Component& part) { return card().getLocalArea(&part, part.getLocalBounds()); }

    /** Snapshots of the whole browser at 1x and 2x; returns the 1x image of the card alone. */
    juce::Image snapshots(const juce::String& name)
    {
        tesk::uitest::snapshot(*browser, name + "@1x");
        tesk::uitest::snapshot(*browser, name + "@2x", 2.0f);
        // The returned image is the card painted alone, so rectangles from inCard index it
        // directly.
        return tesk::uitest::paintToImage(card());
    }

    // Tests pass this to showsInk as the background of the tag input and the chips.
    juce::Colour canvas() const { return browser->col(PresetBrowser::ColourIds::canvas); }
};

/** Counts the repaints a component asks for: JUCE hands each one to the component's
    cached image before passing it on. */
class RepaintCounter : public juce::CachedComponentImage
{
public:
    // Draws nothing, because the tests only read the count.
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        // Returning true from either overload lets JUCE carry on with the repaint after counting
        // it.
        ++requests;
        return true;
    }
    bool invalidate(const juce::Rectangle<int>&) override
    {
        ++requests;
        return true;
    }
    void releaseResources() override {}

    // Tests reset this after installing the counter, so it counts only requests made by the mouse
    // events that follow.
    int requests = 0;
};
} // namespace

TEST_F(PresetLongLayoutTest, TheEditCardKeepsALongFileNameOffItsTitle)
{
    // The longest name a preset may have, all 'W's.
    const std::string longName(tesk::db::kMaxNameChars, 'W');
    save(longName);
    save("Pad");

    for (const auto& [layoutName, layout] : kLayouts)
    {
        browser->setLayout(layout);
        editRowNamed("Pad");
        // Reference: with the short name the title strip shows only EDIT PRESET, so any pixel
        // there that differs in the long case comes from the file name.
        const auto shortName = tesk::uitest::paintToImage(card());
        editRowNamed(longName);
        const auto longName = snapshots("preset-edit-card-long-file-name-" + juce::String(layoutName));

        const auto titleFont = browser->font(13.0f, true);
        // Title strip: 12 px of padding, the title's rounded-up text width and 8 px after it, 30
        // px high; a 90 px title gives x 0 to 110.
        const auto title =
            Rect(0, 0, 12 + tesk::ui::presets::ceilTextWidth(titleFont, "EDIT PRESET") + 8, 30);
        EXPECT_EQ(tesk::uitest::countDifferences(longName, shortName, title), 0)
            << layoutName << ": nothing of the file name over EDIT PRESET";

        // Starts 16 px after the title and ends 12 px before the card's right edge: a 400 px card
        // with the title ending at 110 gives x 126, width 400 - 110 - 28 = 262, ending at 388.
        const auto nameArea = Rect(title.getRight() + 16, 0, card().getWidth() - title.getRight() - 28, 30);
        EXPECT_TRUE(tesk::uitest::showsInk(longName, kAccent, nameArea))
            << layoutName << ": the file name shows";
        // Closing lets the next layout's editRowNamed open the card afresh.
        browser->close();
    }
}

TEST_F(PresetLongLayoutTest, TheBarShowsTheNameFirstAndTheAuthorInWhatItLeaves)
{
    save("Warm Pad", {}, std::string(300, 'm'));
    save(std::string(200, 'W'), {}, std::string(300, 'm'));
    refresh();

    for (const auto scale : {1.0f, 2.0f})
    {
        for (const auto* name : {"Warm Pad", "long"})
        {
            // The label "long" stands for the 200-character name, keeping messages and snapshot
            // names short.
            const auto shown =
                row(rowIndexNamed(name == juce::String("long") ? std::string(200, 'W') : name));
            auto withoutAuthor = shown;
            withoutAuthor.author.clear();

            tesk::ui::presets::PresetBar bar{library, host, {"PRESETS"}};
            bar.setSize(320, 30);
            // The bar's name area less 10 px at each side, scaled into image pixels so it lines up
            // with images painted at this scale.
            const auto text = tesk::uitest::toImageArea(bar.nameArea().reduced(10, 0), scale);
            bar.setLoaded(withoutAuthor);
            // The same row with no author is the reference: adding the author must not change any
            // pixel of the name.
            const auto alone = tesk::uitest::paintToImage(bar, scale);
            bar.setLoaded(shown);
            const auto image = tesk::uitest::snapshot(
                bar, "preset-bar-long-author-" + juce::String(name) + "@" + juce::String((int)scale) + "x",
                scale);

            // The name's drawn width in image pixels, rounded up and capped at the text area, so
            // the 200-character name takes the whole area and leaves nothing after it.
            const auto nameWidth = (int)std::ceil(
                tesk::ui::overlayFont(bar, 13.0f, true).getStringWidthFloat(juce::String(shown.name)) *
                scale);
            const auto nameText = text.withWidth(std::min(nameWidth, text.getWidth()));
            EXPECT_EQ(tesk::uitest::countDifferences(image, alone, nameText), 0)
                << name << " at " << scale << "x: the name draws as without an author";

            // After the name and a 4 px gap (8 px at 2x) comes the author; only a rest wider than
            // 30 px at 1x is checked, which skips the long name, whose rest is empty.
            const auto rest = text.withTrimmedLeft(nameText.getWidth() + (int)(4 * scale));
            const auto background = bar.col(tesk::ui::presets::PresetBar::ColourIds::background);
            if (rest.getWidth() > 30 * scale)
                EXPECT_TRUE(tesk::uitest::showsInk(image, background, rest))
                    << name << ": the author after it";
        }
    }
}

TEST_F(PresetLongLayoutTest, TheBarRepaintsOnlyWhenTheHoverChanges)
{
    save("Warm Pad", {}, std::string(300, 'm'));
    refresh();
    tesk::ui::presets::PresetBar bar{library, host, {"PRESETS"}};
    bar.setSize(320, 30);
    bar.setLoaded(row(0));
    bar.setVisible(true);
    // The bar owns the counter once it is installed; the raw pointer is only read until the
    // nullptr call at the end.
    auto* counter = new RepaintCounter();
    bar.setCachedComponentImage(counter);
    // Setting up the bar may already have asked for repaints; only those from the mouse events
    // below are counted.
    counter->requests = 0;

    const auto name = bar.nameArea().toFloat();
    const auto event = [&bar](juce::Point<float> position)
    { return tesk::uitest::mouseEvent(bar, position); };

    bar.mouseEnter(event(name.getCentre()));
    EXPECT_TRUE(bar.isNameHovered());
    EXPECT_EQ(counter->requests, 1) << "entering the name highlights it";

    // Twenty moves from 20 to 191 px right of the name's left edge, at heights 10 to 19, all over
    // the name.
    for (int x = 0; x < 20; ++x)
        bar.mouseMove(event({name.getX() + 20 + 9 * x, 10.0f + x % 10}));
    EXPECT_EQ(counter->requests, 1) << "moves within the name repaint nothing";

    bar.mouseMove(event({5, 15}));
    EXPECT_FALSE(bar.isNameHovered());
    EXPECT_EQ(counter->requests, 2) << "moving off it does";
    // Moving and leaving while already off the name changes no highlight, so the count stays at 2.
    bar.mouseMove(event({6, 16}));
    bar.mouseExit(event({6, 16}));
    EXPECT_EQ(counter->requests, 2);

    // Entering the name and leaving it each change the highlight, one request each: 4 in all.
    bar.mouseEnter(event(name.getCentre()));
    bar.mouseExit(event(name.getCentre()));
    EXPECT_FALSE(bar.isNameHovered());
    EXPECT_EQ(counter->requests, 4);
    // Removing the cached image deletes the counter before the bar goes out of scope.
    bar.setCachedComponentImage(nullptr);
}

TEST_F(PresetLongLayoutTest, FiveHundredTagsScrollAndTheInputStaysInView)
{
    save("Crowded", numberedTags("tag", 500));

    for (const auto& [layoutName, layout] : kLayouts)
    {
        browser->setLayout(layout);
        editRowNamed("Crowded");
        ASSERT_EQ(tagEditor().chipButtons().size(), 500u);
        const auto box = inCard(tagEditor());
        const auto input = inCard(tagEditor().textInput());
        // Reduced by 1 px, so the input must lie inside the box's outline, not on it.
        EXPECT_TRUE(box.reduced(1).contains(input))
            << layoutName << ": " << input.toString() << " in " << box.toString();

        for (const char key : {'a', 'b', 'c'})
            tesk::uitest::pressKey(tagEditor().textInput(), typed(key));
        const auto image = snapshots("preset-tag-editor-500-tags-" + juce::String(layoutName));
        EXPECT_TRUE(tesk::uitest::showsInk(image, canvas(), inCard(tagEditor().textInput()).reduced(4)))
            << layoutName << ": the typed text shows";

        // The chips scroll under the outline, which stays whole; the last row of chips above
        // the input shows.
        const auto outline = browser->col(PresetBrowser::ColourIds::panelBorder);
        // Pixels midway across the box's top and bottom rows must be exactly the border colour:
        // chips scrolled under the outline do not cover it.
        EXPECT_EQ(image.getPixelAt(box.getCentreX(), box.getY()), outline) << layoutName;
        EXPECT_EQ(image.getPixelAt(box.getCentreX(), box.getBottom() - 1), outline) << layoutName;
        const auto& lastChip = *tagEditor().chipButtons().back();
        EXPECT_TRUE(box.contains(inCard(lastChip))) << layoutName << ": the last tag shows";
        EXPECT_TRUE(tesk::uitest::showsInk(image, canvas(), inCard(lastChip).reduced(3))) << layoutName;

        tagEditor().textInput().clear();
        browser->close();
    }
}

TEST_F(PresetLongLayoutTest, TheSuggestionsScrollAndTheHighlightStaysInView)
{
    // Library supplies 250 tags that match "pad"; Empty and Crowded are the presets edited, one
    // with no chips and one with 500.
    save("Library", numberedTags("pad", 250));
    save("Empty");
    save("Crowded", numberedTags("tag", 500));

    for (const auto& [layoutName, layout] : kLayouts)
    {
        for (const auto* presetName : {"Empty", "Crowded"})
        {
            const auto what = juce::String(layoutName) + ", " + presetName;
            browser->setLayout(layout);
            editRowNamed(presetName);
            auto& input = tagEditor().textInput();
            for (const char key : {'p', 'a', 'd'})
                tesk::uitest::pressKey(input, typed(key));

            auto& list = tagEditor().suggestionList();
            ASSERT_TRUE(list.isVisible()) << what;
            ASSERT_EQ(tagEditor().currentSuggestions().size(), 250u) << what;
            // Ten rows of 24 px plus 1 px of border at top and bottom, 242 px, for both presets.
            EXPECT_EQ(list.getHeight(), 10 * 24 + 2) << what;
            EXPECT_TRUE(card().getLocalBounds().contains(list.getBounds()))
                << what << ": " << list.getBounds().toString();
            const auto inputArea = inCard(input);
            EXPECT_FALSE(list.getBounds().intersects(inputArea))
                << what << ": the list leaves the input free";

            // Each press moves the highlight down one; 250 presses end on index 249, the last
            // suggestion, so the list must have scrolled to it.
            for (int i = 0; i < 250; ++i)
                tesk::uitest::pressKey(input, juce::KeyPress(juce::KeyPress::downKey));
            ASSERT_EQ(tagEditor().highlightedSuggestion(), 249) << what;

            const auto image =
                snapshots("preset-tag-suggestions-250-" + what.replace(", ", "-").toLowerCase());
            // The list's last visible row: 24 px high ending 1 px above the bottom border,
            // starting 1 px inside the left border, with the right 12 px left out.
            const auto lastRow = Rect(list.getX() + 1, list.getBottom() - 1 - 24, list.getWidth() - 12, 24);
            EXPECT_EQ(image.getPixelAt(lastRow.getX() + 3, lastRow.getCentreY()), kAccent)
                << what << ": the highlight is the list's last visible row";
            EXPECT_TRUE(tesk::uitest::showsInk(image, kAccent, lastRow)) << what << ": with its text";

            // Down from the last wraps to the first, which scrolls back into view.
            tesk::uitest::pressKey(input, juce::KeyPress(juce::KeyPress::downKey));
            const auto first = tesk::uitest::paintToImage(card());
            // The first row spans y + 1 to y + 25 of the list, so y + 13 is its middle and must
            // show the highlight colour.
            EXPECT_EQ(first.getPixelAt(list.getX() + 4, list.getY() + 13), kAccent) << what;

            // Return takes the highlighted suggestion.
            tesk::uitest::pressKey(input, juce::KeyPress(juce::KeyPress::upKey));
            tesk::uitest::pressKey(input, juce::KeyPress(juce::KeyPress::returnKey));
            EXPECT_EQ(tagEditor().tags().back(), "pad 249") << what;
            browser->close();
        }
    }
}

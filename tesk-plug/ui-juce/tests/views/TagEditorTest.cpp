/*
 * Tests TagEditor: a flow of removable chips, a text input whose text becomes tags, and a
 * suggestion list of known tags that the editor places in a host component passed to it. The
 * fixture puts a 300 px wide editor in a 400 x 360 card that is also the list's host. It records
 * the tags at each onSubmit and counts onEscape calls. Tests drive the input directly, with type
 * setting text and running its change handler and press feeding key presses, then read tags(), the
 * chip buttons, the suggestions and painted pixels. Layout numbers follow from a 10 px inset,
 * leaving an inner width of 280.
 */
#include "UiTestSupport.h"

#include <tesk_ui_presets/tesk_ui_presets.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using tesk::ui::presets::TagEditor;
using Strings = std::vector<std::string>;

// Fixed colours so the pixel tests can compare painted pixels with known values.
TagEditor::Colours testColours()
{
    TagEditor::Colours colours;
    colours.background = juce::Colour(0xff0c040fu);
    colours.outline = juce::Colour(0xff3c2148u);
    colours.chip = juce::Colour(0xffffe135u);
    colours.chipOutline = juce::Colour(0x80121216u);
    colours.chipText = juce::Colour(0xff121216u);
    colours.inputBackground = juce::Colour(0xff0c040fu);
    colours.inputText = juce::Colour(0xfff2eaf4u);
    colours.caret = juce::Colour(0xffffe135u);
    colours.popupBackground = juce::Colour(0xff241030u);
    colours.popupOutline = juce::Colour(0xff3c2148u);
    colours.popupText = juce::Colour(0xfff2eaf4u);
    colours.accent = juce::Colour(0xffffe135u);
    colours.highlightText = juce::Colour(0xff121216u);
    colours.placeholder = juce::Colour(0xb3bfa9c9u);
    return colours;
}

/** A card holding a 300 px wide tag editor at (20, 40), the card being the list's host. */
class TagEditorTest : public ::testing::Test
{
protected:
    // Passing card to the editor makes card the suggestion list's host, which relies on card being
    // declared, and so built, before editor.
    TagEditorTest()
    {
        card.setSize(400, 360);
        card.addAndMakeVisible(editor);
        editor.setBounds(20, 40, 300, 100);
        editor.setColours(testColours());
        editor.onSubmit = [this] { submitted.push_back(editor.tags()); };
        editor.onEscape = [this] { ++escapes; };
    }

    ~TagEditorTest() override { card.removeChildComponent(&editor); }

    /** The input's text as typing it would leave it, with its change handler run. */
    void type(const juce::String& text)
    {
        // setText with false sends no change message, so the handler the editor installed on the
        // input is called here by hand.
        editor.textInput().setText(text, false);
        editor.textInput().onTextChange();
    }

    // Returns whether the input consumed the key. Character 0 suits non-character keys; a key such
    // as the comma passes its character too.
    bool press(int keyCode, juce::ModifierKeys modifiers = {}, juce::juce_wchar character = 0)
    {
        return editor.textInput().keyPressed(juce::KeyPress(keyCode, modifiers, character));
    }

    Strings chipTexts() const
    {
        Strings texts;
        for (const auto& chip : editor.chipButtons())
            texts.push_back(chip->getButtonText().toStdString());
        return texts;
    }

    bool listShown() { return editor.suggestionList().isVisible(); }

    juce::Component card;
    TagEditor editor{card};
    std::vector<Strings> submitted;
    int escapes = 0;
};
} // namespace

TEST_F(TagEditorTest, ReturnSplitsTrimsAndDropsBlankPieces)
{
    // Worked: splitting on commas gives "Drums", " bass ", " " and "Lo-Fi\t". Trimming gives the
    // three tags and drops the blank piece.
    type("Drums, bass , ,Lo-Fi\t");
    EXPECT_TRUE(press(juce::KeyPress::returnKey));

    EXPECT_EQ(editor.tags(), (Strings{"Drums", "bass", "Lo-Fi"}));
    EXPECT_TRUE(editor.textInput().isEmpty());
    // Each chip reads as its tag, two spaces and a fixed UTF-8 suffix, and its tooltip names the
    // tag.
    EXPECT_EQ(chipTexts(), (Strings{"Drums  \xc3\x97", "bass  \xc3\x97", "Lo-Fi  \xc3\x97"}));
    EXPECT_EQ(editor.chipButtons()[1]->getTooltip(), "Remove bass");

    // Reading the tags takes unfinished text along.
    type("  Pad ");
    // Reading tags() commits the pending text as a tag and empties the input, so it is not a pure
    // getter.
    EXPECT_EQ(editor.tags(), (Strings{"Drums", "bass", "Lo-Fi", "Pad"}));
    EXPECT_TRUE(editor.textInput().isEmpty());
}

TEST_F(TagEditorTest, TagsAreUniqueAcrossCaseAndTakeTheKnownSpelling)
{
    // A known spelling wins: "drums" and "DRUMS" both become "Drums", and " lo-fi " is trimmed
    // then becomes "Lo-Fi". "bass" is a duplicate of the first unknown spelling "Bass", and
    // whitespace-only text adds nothing.
    editor.setKnownTags({"Lo-Fi", "Drums"});

    editor.addTag("drums");
    editor.addTag("DRUMS");
    editor.addTag(" lo-fi ");
    editor.addTag("Bass");
    editor.addTag("bass");
    editor.addTag(" \r\n");
    EXPECT_EQ(editor.tags(), (Strings{"Drums", "Lo-Fi", "Bass"}));

    // Only ASCII letters fold: these are two different tags.
    editor.addTag("\xc3\xa9t\xc3\xa9");
    editor.addTag("\xc3\x89T\xc3\x89");
    // The three earlier tags plus both of these.
    EXPECT_EQ(editor.tags().size(), 5u);

    // setTags replaces the whole list with the same trimming, folding and blank dropping, keeping
    // the first spelling "a".
    editor.setTags({"a", "A", " b ", ""});
    EXPECT_EQ(editor.tags(), (Strings{"a", "b"}));
    EXPECT_EQ(chipTexts().size(), 2u);

    editor.setTags({});
    EXPECT_TRUE(editor.tags().empty());
    EXPECT_TRUE(editor.chipButtons().empty());
}

TEST_F(TagEditorTest, SuggestsPrefixMatchesThenSubstringMatchesNeverATagOnTheCard)
{
    // Worked for "bas": matches that start with the text come first ("BAS", "Bass", "bassline"),
    // then those containing it ("dark bass", "Sub-bass"), and "ambient" is left out. Within each
    // group the order is alphabetical regardless of case, not the known list's order.
    editor.setKnownTags({"Sub-bass", "dark bass", "ambient", "Bass", "bassline", "BAS"});

    type("bas");
    EXPECT_EQ(editor.currentSuggestions(), (Strings{"BAS", "Bass", "bassline", "dark bass", "Sub-bass"}));
    // An exact match, regardless of case, is highlighted at once, so Return takes it.
    EXPECT_EQ(editor.highlightedSuggestion(), 0) << "the exact match";
    EXPECT_TRUE(listShown());

    // The text is trimmed before matching, and "BAS" no longer matches because it is shorter than
    // "bass".
    type(" BASS ");
    EXPECT_EQ(editor.currentSuggestions(), (Strings{"Bass", "bassline", "dark bass", "Sub-bass"}));
    EXPECT_EQ(editor.highlightedSuggestion(), 0);
    EXPECT_TRUE(press(juce::KeyPress::returnKey));
    EXPECT_EQ(editor.tags(), (Strings{"Bass"})) << "Return adds the highlighted suggestion";

    type("bas");
    // "Bass" is now on the card, so it drops out of the suggestions.
    EXPECT_EQ(editor.currentSuggestions(), (Strings{"BAS", "bassline", "dark bass", "Sub-bass"}));

    type("zzz");
    EXPECT_TRUE(editor.currentSuggestions().empty());
    // No matches hide the list.
    EXPECT_FALSE(listShown());

    type("");
    EXPECT_TRUE(editor.currentSuggestions().empty());
}

TEST_F(TagEditorTest, KeysMoveTheHighlightAndAcceptOrCloseTheList)
{
    editor.setKnownTags({"bass", "bassline", "sub-bass"});

    type("bas");
    // No known tag equals "bas", so nothing is highlighted.
    ASSERT_EQ(editor.highlightedSuggestion(), -1);
    EXPECT_TRUE(press(juce::KeyPress::downKey));
    EXPECT_EQ(editor.highlightedSuggestion(), 0) << "Down from none";
    // From 0, three Downs go to 1, then 2, then wrap to 0.
    press(juce::KeyPress::downKey);
    press(juce::KeyPress::downKey);
    press(juce::KeyPress::downKey);
    EXPECT_EQ(editor.highlightedSuggestion(), 0) << "Down wraps";
    EXPECT_TRUE(press(juce::KeyPress::upKey));
    EXPECT_EQ(editor.highlightedSuggestion(), 2) << "Up from the first";

    // Typing again resets the highlight to none.
    type("bas");
    press(juce::KeyPress::upKey);
    EXPECT_EQ(editor.highlightedSuggestion(), 2) << "Up from none";

    // Tab takes the highlighted suggestion, index 2 ("sub-bass"), and clears the input.
    EXPECT_TRUE(press(juce::KeyPress::tabKey));
    EXPECT_EQ(editor.tags(), (Strings{"sub-bass"}));

    type("bas");
    // With "sub-bass" on the card the list is "bass", "bassline".
    EXPECT_TRUE(press(juce::KeyPress::tabKey));
    EXPECT_EQ(editor.tags(), (Strings{"sub-bass", "bass"})) << "Tab takes the first when none is highlighted";

    type("bas");
    EXPECT_TRUE(listShown());
    // The first Escape only closes the open list; with the list closed, the next one calls
    // onEscape.
    EXPECT_TRUE(press(juce::KeyPress::escapeKey));
    EXPECT_FALSE(listShown());
    EXPECT_EQ(escapes, 0) << "Escape only closed the list";
    EXPECT_TRUE(press(juce::KeyPress::escapeKey));
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(editor.textInput().getText(), "bas") << "Escape keeps the text";

    type("lead");
    // Shift+Return commits the pending "lead" before calling onSubmit.
    EXPECT_TRUE(press(juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier));
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0], (Strings{"sub-bass", "bass", "lead"})) << "committed before onSubmit";

    type("pad");
    // A comma key press commits the text as a tag, like Return.
    EXPECT_TRUE(press(',', {}, ','));
    EXPECT_EQ(editor.tags().back(), "pad");
}

TEST_F(TagEditorTest, BackspaceRemovesTheLastChipOnlyFromAnEmptyInput)
{
    editor.setTags({"one", "two"});

    // With text in the input, Backspace is handled as editing the text and no chip goes.
    type("x");
    EXPECT_TRUE(press(juce::KeyPress::backspaceKey)) << "the text editor deletes the character";
    EXPECT_EQ(editor.tags(), (Strings{"one", "two"}));

    type("");
    EXPECT_TRUE(press(juce::KeyPress::backspaceKey));
    EXPECT_EQ(editor.tags(), (Strings{"one"}));
    // Further Backspaces with no chips left do nothing.
    press(juce::KeyPress::backspaceKey);
    press(juce::KeyPress::backspaceKey);
    EXPECT_TRUE(editor.tags().empty());
}

TEST_F(TagEditorTest, ChipsFlowAndWrapWithTheInputBesideOrBelow)
{
    const auto& look = editor.chipLookAndFeel();
    const Strings tags{"ambient", "dark bass", "Sub-bass", "percussive loops", "pad"};
    editor.setTags(tags);

    // Inner width 280 from x = 10: the expected flow, worked out from the chip widths.
    int x = 10, y = 10;
    // Chips start at (10, 10), 26 high with 6 px gaps. A chip moves to a new row 32 px down only
    // when it is not first on its row and its right edge would pass 290.
    for (size_t i = 0; i < tags.size(); ++i)
    {
        const auto& chip = *editor.chipButtons()[i];
        // Width is the text width rounded up plus 16, capped at 280. For example, text measuring
        // 40.2 px gives a 57 px chip.
        const auto width = std::min(look.widthFor(chip.getButtonText()), 280);
        EXPECT_EQ(width, (int)std::ceil(look.chipFont().getStringWidthFloat(chip.getButtonText())) + 16);

        if (x > 10 && x + width > 290)
        {
            x = 10;
            y += 32;
        }

        EXPECT_EQ(chip.getBounds(), juce::Rectangle<int>(x, y, width, 26)) << tags[i];
        x += width + 6;
    }

    ASSERT_GT(y, 10) << "the tags wrap onto a second row";
    const auto& input = editor.textInput();
    // The input takes the rest of the last row when at least 180 px remain, otherwise a full-width
    // row below. If chips end with x = 120, only 170 remain, so the input drops to y + 32.
    if (290 - x >= 180)
        EXPECT_EQ(input.getBounds(), juce::Rectangle<int>(x, y, 290 - x, 26));
    else
        EXPECT_EQ(input.getBounds(), juce::Rectangle<int>(10, y + 32, 280, 26));

    // A lone short chip leaves room for the input on its row; no chips, the input starts the flow.
    editor.setTags({"pad"});
    // One short chip leaves well over 180 px, so the input shares its row.
    EXPECT_EQ(input.getY(), 10);
    EXPECT_EQ(input.getX(), editor.chipButtons()[0]->getRight() + 6);
    editor.setTags({});
    EXPECT_EQ(input.getBounds(), juce::Rectangle<int>(10, 10, 280, 26));

    // A chip wider than the field is cut to the inner width.
    editor.setTags({std::string(200, 'w')});
    EXPECT_EQ(editor.chipButtons()[0]->getWidth(), 280);
    EXPECT_EQ(input.getBounds(), juce::Rectangle<int>(10, 42, 280, 26));
}

TEST_F(TagEditorTest, TheListSitsUnderTheInputInItsHostAndIsSizedToItsRows)
{
    Strings known;
    for (int i = 0; i < 10; ++i)
        known.push_back("tag " + std::to_string(i));
    editor.setKnownTags(known);

    type("tag");
    auto& list = editor.suggestionList();
    ASSERT_EQ(list.getParentComponent(), &card);
    // Worked: x is 20 (the editor) + 10 (inset), and y is 2 px below the input's bottom in card
    // coordinates. Width 280 is the inner width, and height 242 is 10 rows of 24 plus 1 px of
    // outline top and bottom.
    EXPECT_EQ(list.getBounds(), juce::Rectangle<int>(30, 40 + 10 + 26 + 2, 280, 242));

    struct Case
    {
        int editorWidth, listWidth;
    };
    // The inner widths are 130, 240 and 360. The 150 and 380 cases show a floor of 220 and a
    // ceiling of 320, while 260 keeps its inner width of 240.
    for (const auto c : {Case{150, 220}, Case{260, 240}, Case{380, 320}})
    {
        editor.setSize(c.editorWidth, 100);
        EXPECT_EQ(list.getWidth(), c.listWidth) << c.editorWidth;
    }

    // The pointer picks rows from the list's 1 px outline down.
    list.mouseMove(tesk::uitest::mouseEvent(list, {20.0f, 1.0f + 24.0f * 3 + 5.0f}));
    EXPECT_EQ(editor.highlightedSuggestion(), 3);
    // A move far outside the rows leaves the highlight as it was.
    list.mouseMove(tesk::uitest::mouseEvent(list, {20.0f, -30.0f}));
    EXPECT_EQ(editor.highlightedSuggestion(), 3) << "far above the list";
    // A press 1 px into row 7 adds "tag 7" and closes the list.
    list.mouseDown(tesk::uitest::mouseEvent(list, {20.0f, 1.0f + 24.0f * 7 + 1.0f}));
    EXPECT_EQ(editor.tags(), (Strings{"tag 7"}));
    EXPECT_FALSE(list.isVisible());
}

TEST(TagEditorLifetime, TheListLeavesItsHostWithTheEditor)
{
    juce::Component host;
    {
        // Building the editor adds its suggestion list to the host, giving two children.
        // Destroying the editor must take the list with it, leaving none.
        TagEditor editor(host);
        host.addAndMakeVisible(editor);
        EXPECT_EQ(host.getNumChildComponents(), 2);
        host.removeChildComponent(&editor);
    }
    EXPECT_EQ(host.getNumChildComponents(), 0);
}

TEST_F(TagEditorTest, AChipClickRemovesItsTag)
{
    editor.setTags({"one", "two", "three"});
    // Clicking the middle chip removes "two". The chips are rebuilt, so index 1 then refers to
    // "three".
    tesk::uitest::click(*editor.chipButtons()[1]);
    EXPECT_EQ(editor.tags(), (Strings{"one", "three"}));
    tesk::uitest::click(*editor.chipButtons()[1]);
    EXPECT_EQ(editor.tags(), (Strings{"one"}));
}

TEST_F(TagEditorTest, TagColoursPaintChipsInTheirReadableInk)
{
    const juce::Colour teal{0xff008080u}, lemon{0xfffff44fu};
    // Each chip is filled with colourForTag's colour. Its text uses readableInk of that colour,
    // and its on colour is that ink at 35% alpha.
    editor.colourForTag = [&](const std::string& tag) { return tag == "dark" ? teal : lemon; };
    editor.setTags({"dark", "light"});

    const auto& dark = *editor.chipButtons()[0];
    EXPECT_EQ(dark.findColour(juce::TextButton::buttonColourId), teal);
    EXPECT_EQ(dark.findColour(juce::TextButton::textColourOffId), tesk::ui::readableInk(teal));
    EXPECT_EQ(dark.findColour(juce::TextButton::buttonOnColourId), tesk::ui::readableInk(teal).withAlpha(0.35f));
    EXPECT_EQ(editor.chipButtons()[1]->findColour(juce::TextButton::textColourOffId), tesk::ui::readableInk(lemon));

    // With no per-tag colour, setColours brings back the palette's chip and chip-outline colours.
    editor.colourForTag = nullptr;
    editor.setColours(testColours());
    EXPECT_EQ(dark.findColour(juce::TextButton::buttonColourId), testColours().chip);
    EXPECT_EQ(dark.findColour(juce::TextButton::buttonOnColourId), testColours().chipOutline);
}

TEST_F(TagEditorTest, ChipsPlaceholderAndSuggestionsShowTheirText)
{
    const auto colours = testColours();
    const auto image0 = tesk::uitest::snapshot(card, "tag-editor-empty");
    const auto input = editor.textInput().getBounds() + editor.getPosition();
    // The empty editor's input still shows ink, the placeholder.
    EXPECT_TRUE(tesk::uitest::showsInk(image0, colours.inputBackground, input.reduced(4))) << "placeholder";

    editor.setKnownTags({"Bassline", "Sub-bass", "ambient"});
    editor.setTags({"Drums", "Lo-Fi"});
    type("bass");
    press(juce::KeyPress::downKey);
    const auto image = tesk::uitest::snapshot(card, "tag-editor");
    tesk::uitest::snapshot(card, "tag-editor-2x", 2.0f);

    for (const auto& chip : editor.chipButtons())
    {
        const auto area = chip->getBounds() + editor.getPosition();
        // 3 px in from a chip's corner is plain fill. The left edge at mid-height is the outline
        // blended over the fill, within 3 per channel.
        EXPECT_EQ(image.getPixelAt(area.getX() + 3, area.getY() + 3), colours.chip);
        const auto outline = image.getPixelAt(area.getX(), area.getCentreY());
        const auto expected = colours.chip.overlaidWith(colours.chipOutline);
        EXPECT_NEAR(outline.getRed(), expected.getRed(), 3) << "the outline over the chip";
        EXPECT_NEAR(outline.getGreen(), expected.getGreen(), 3);
        EXPECT_TRUE(tesk::uitest::showsInk(image, colours.chip, area.reduced(3))) << chip->getButtonText();
    }

    EXPECT_TRUE(tesk::uitest::showsInk(image, colours.inputBackground, input.reduced(4))) << "typed text";

    const auto list = editor.suggestionList().getBounds();
    // The first list row sits inside the 1 px outline and is 24 px tall. Highlighted by the Down
    // press, it is filled with the accent, while the row below keeps the popup background.
    const auto firstRow = juce::Rectangle<int>(list.getX() + 1, list.getY() + 1, list.getWidth() - 2, 24);
    EXPECT_EQ(image.getPixelAt(firstRow.getRight() - 3, firstRow.getCentreY()), colours.accent) << "highlighted";
    EXPECT_TRUE(tesk::uitest::showsInk(image, colours.accent, firstRow));
    EXPECT_TRUE(tesk::uitest::showsInk(image, colours.popupBackground, firstRow.translated(0, 24)));
}

/*
 * Tests the preset browser's layout, keyboard, selection, load, delete, reveal, close and palette
 * behaviour against the fixture's real library and recording host. Layout tests resize the browser
 * and compare exact bounds for the stacked and horizontal arrangements. Behaviour tests save
 * presets, then call refresh or tickAt to move the browser's clock. They drive the browser through
 * key presses, clicks and its public actions, then check the model, the list selection, the status
 * line and what the host received. The last test paints both layouts to images and looks for ink
 * of given colours in each area.
 */
#include "PresetBrowserFixture.h"

#include <filesystem>
#include <fstream>

namespace
{
using tesk::uitest::PresetBrowser;
using tesk::uitest::PresetBrowserFixture;
using Rect = juce::Rectangle<int>;

// The tests read this button property as the font height the layout chose; the stacked layout
// leaves it unset.
const juce::Identifier fontHeightProperty{"tesk_fontHeight"};

// Builds a key press with no text character, the form in which the navigation keys are sent here.
juce::KeyPress key(int code, juce::ModifierKeys modifiers = {})
{
    return juce::KeyPress(code, modifiers, 0);
}

class PresetBrowserTest : public PresetBrowserFixture
{
protected:
    // Saves count presets with two-digit numbers (25 gives Preset 00 to Preset 24), so text order
    // and number order agree, then refreshes once.
    void saveNumbered(int count)
    {
        for (int i = 0; i < count; ++i)
            save("Preset " + juce::String(i).paddedLeft('0', 2).toStdString());
        refresh();
    }

    // The five action buttons, in the left-to-right order both layouts place them.
    std::vector<juce::TextButton*> buttons() const
    {
        return {&browser->saveButton, &browser->editButton, &browser->revealButton, &browser->deleteButton,
                &browser->closeButton};
    }

    bool exists(const std::string& path) const { return std::filesystem::exists(path); }
};
} // namespace

TEST_F(PresetBrowserTest, StackedLayoutPlacesEveryPartOnTheCard)
{
    // At 1000 x 600 the automatic layout is stacked, as the size cases further down also check.
    ASSERT_FALSE(browser->isHorizontal());
    // The card is 780 x 520, centred: (1000 - 780) / 2 = 110 and (600 - 520) / 2 = 40.
    EXPECT_EQ(browser->cardBounds(), Rect(110, 40, 780, 520));
    // The search box starts 30 px below the card's top, under the header strip.
    EXPECT_EQ(browser->searchBox.getBounds(), Rect(110, 70, 780, 48));
    // The chips follow at 70 + 48 = 118. Their viewport is inset 10 px on every side: 118 + 10 =
    // 128 and 780 - 20 = 760.
    EXPECT_EQ(browser->chipBounds(), Rect(110, 118, 780, 66));
    EXPECT_EQ(browser->chipViewport.getBounds(), Rect(120, 128, 760, 46));
    // The list runs from 184 to 470, leaving the bottom 90 px of the card, from 470 to 560, for
    // the status line and buttons.
    EXPECT_EQ(browser->list.getBounds(), Rect(110, 184, 780, 286));
    // The status line is inset 18 px from the card's sides: 110 + 18 = 128 and 780 - 36 = 744.
    EXPECT_EQ(browser->statusBounds(), Rect(128, 478, 744, 18));
    // Only the horizontal layout has a divider.
    EXPECT_TRUE(browser->dividerBounds().isEmpty());
    // When shown, the save card covers the whole card.
    EXPECT_EQ(browser->saveCard.getBounds(), browser->cardBounds());

    for (auto* button : buttons())
    {
        EXPECT_EQ(button->getY(), 504) << button->getButtonText();
        EXPECT_EQ(button->getHeight(), 38) << button->getButtonText();
        // Stacked buttons keep the default font, so no height property is set.
        EXPECT_FALSE(button->getProperties().contains(fontHeightProperty)) << button->getButtonText();
    }

    // SAVE and EDIT from the left edge of the row, CLOSE, DELETE and REVEAL from its right.
    EXPECT_EQ(browser->saveButton.getX(), 128);
    // SAVE and EDIT are 8 px apart. The right-hand group uses 4 px gaps and ends at 872 = 890 -
    // 18, the same inset as the status line.
    EXPECT_EQ(browser->editButton.getX(), browser->saveButton.getRight() + 8);
    EXPECT_EQ(browser->closeButton.getRight(), 872);
    EXPECT_EQ(browser->deleteButton.getRight(), browser->closeButton.getX() - 4);
    EXPECT_EQ(browser->revealButton.getRight(), browser->deleteButton.getX() - 4);
    // The left and right groups must not overlap.
    EXPECT_LT(browser->editButton.getRight(), browser->revealButton.getX());
}

TEST_F(PresetBrowserTest, HorizontalLayoutPutsTheListBesideALeftColumn)
{
    // 1200 x 500 is wide and short enough for the horizontal layout.
    browser->setSize(1200, 500);
    ASSERT_TRUE(browser->isHorizontal());
    // The card fills the browser less an 8 px margin: 1200 - 16 = 1184 and 500 - 16 = 484.
    EXPECT_EQ(browser->cardBounds(), Rect(8, 8, 1184, 484));
    // The left column is 420 px wide. The 1 px divider at x 428 and the list take the rest: 429 +
    // 763 = 1192, the card's right edge.
    EXPECT_EQ(browser->searchBox.getBounds(), Rect(8, 38, 420, 48));
    EXPECT_EQ(browser->dividerBounds(), Rect(428, 38, 1, 454));
    EXPECT_EQ(browser->list.getBounds(), Rect(429, 38, 763, 454));
    // The status line and buttons sit 18 px inside the column: 8 + 18 = 26, and 420 - 36 = 384
    // wide.
    EXPECT_EQ(browser->statusBounds(), Rect(26, 428, 384, 18));
    // The chips fill the column from below the search box to 6 px above the status line: 86 + 336
    // = 422 = 428 - 6. The viewport is inset 8 px.
    EXPECT_EQ(browser->chipBounds(), Rect(8, 86, 420, 336));
    EXPECT_EQ(browser->chipViewport.getBounds(), Rect(16, 94, 404, 320));

    // The five labels fit one 384 px row at 12 px: one row of buttons, 6 px apart.
    auto x = 26;
    for (auto* button : buttons())
    {
        // Only x, y and height are compared. The buttons' bottom edge, 452 + 30 = 482, is 10 px
        // above the card's bottom at 492.
        EXPECT_EQ(button->getBounds().withWidth(0), Rect(x, 452, 0, 30)) << button->getButtonText();
        EXPECT_EQ((double)button->getProperties()[fontHeightProperty], 12.0) << button->getButtonText();
        x = button->getRight() + 6;
    }
    // The whole button row fits the 384 px column.
    EXPECT_LE(browser->closeButton.getRight(), 26 + 384);
}

TEST_F(PresetBrowserTest, ArmingDeleteRelaysTheWiderButton)
{
    saveNumbered(1);
    browser->setSize(1200, 500);
    // DELETE's width in the horizontal layout before arming.
    const auto narrow = browser->deleteButton.getWidth();

    // The first press only arms. The longer label widens the button, and the row is laid out again
    // so CLOSE stays 6 px after it.
    browser->deleteSelected();
    ASSERT_EQ(browser->deleteButton.getButtonText(), "CONFIRM DELETE");
    EXPECT_GT(browser->deleteButton.getWidth(), narrow);
    EXPECT_EQ(browser->closeButton.getX(), browser->deleteButton.getRight() + 6);

    // One unit past the 3000 window, the tick disarms and the button returns to its narrow width.
    tickAt(clock + 3001);
    EXPECT_EQ(browser->deleteButton.getButtonText(), "DELETE");
    EXPECT_EQ(browser->deleteButton.getWidth(), narrow);
}

/** A host look-and-feel whose overlay text runs wider than the kit's. */
class WideOverlayFonts : public juce::LookAndFeel_V4, public tesk::ui::OverlayFontMethods
{
public:
    // widthScale stretches every overlay font horizontally, so labels measure wider at the same
    // height.
    explicit WideOverlayFonts(float widthScale) : scale(widthScale) {}

    // The test expects browser->font, which it measures with, to follow this override once the
    // look is set.
    juce::Font getOverlayFont(float height, bool bold) override
    {
        return tesk::ui::fonts::body(height, bold).withHorizontalScale(scale);
    }

private:
    float scale;
};

TEST_F(PresetBrowserTest, HorizontalButtonsShrinkToElevenPixelsThenWrapFromTheBottomUp)
{
    // Expected width of one button: its label measured in the browser's bold font at that height,
    // rounded up, plus 32 px.
    const auto natural = [this](juce::TextButton* button, float height)
    { return tesk::ui::presets::ceilTextWidth(browser->font(height, true), button->getButtonText()) + 32; };
    // Width of all five buttons on one row: their natural widths plus 24 px for four 6 px gaps.
    const auto rowWidth = [this, &natural](float height)
    {
        auto total = 24;
        for (auto* button : buttons())
            total += natural(button, height);
        return total;
    };

    struct Case
    {
        float widthScale;
        bool wraps;
    };

    // At scale 1.5 the labels fit one row at 11 px but not at 12 px. At 2.2 they fit at neither,
    // so the buttons wrap.
    for (const auto c : {Case{1.5f, false}, Case{2.2f, true}})
    {
        WideOverlayFonts look(c.widthScale);
        browser->setLookAndFeel(&look);
        browser->setSize(1200, 500);
        // In the second case the size is already 1200 x 500. JUCE skips resized when the bounds
        // don't change, so the call is made directly to lay out with the new look.
        browser->resized();

        // These preconditions test the font scale, not the browser: each case must really need to
        // shrink, and only the second must wrap.
        ASSERT_GT(rowWidth(12.0f), 384) << c.widthScale << ": the labels do not fit one row at 12 px";
        ASSERT_EQ(rowWidth(11.0f) > 384, c.wraps) << c.widthScale << ": nor at 11 px when they wrap";

        const auto lastRowY = browser->closeButton.getY();
        // Rows fill from the bottom up, so the last row's bottom stays at 482 whether or not the
        // buttons wrap.
        EXPECT_EQ(lastRowY + 30, 482) << "the last row sits 10 px above the card's bottom";

        for (auto* button : buttons())
        {
            // Both cases settle at 11 px, with every button at its natural width for that height.
            EXPECT_EQ((double)button->getProperties()[fontHeightProperty], 11.0) << button->getButtonText();
            EXPECT_EQ(button->getWidth(), natural(button, 11.0f)) << button->getButtonText();
            EXPECT_GE(button->getX(), 26);
            EXPECT_LE(button->getRight(), 26 + 384) << button->getButtonText();
            EXPECT_EQ(button->getHeight(), 30);
            // Each row sits a whole number of 36 px steps above the last one: 30 px of button plus
            // a 6 px gap.
            EXPECT_EQ((lastRowY - button->getY()) % 36, 0) << "rows are 30 px high with 6 px gaps";
        }

        EXPECT_EQ(browser->saveButton.getX(), 26);
        // SAVE, the first button, is on an upper row only when the labels wrap.
        EXPECT_EQ(browser->saveButton.getY() < lastRowY, c.wraps) << c.widthScale;
        // The status line and the chips stack above the topmost button row with 6 px gaps, so
        // wrapping takes height from the chip area.
        EXPECT_EQ(browser->statusBounds().getBottom(), browser->saveButton.getY() - 6);
        EXPECT_EQ(browser->chipBounds().getBottom(), browser->statusBounds().getY() - 6);

        // Removes the look before the local object is destroyed at the end of the iteration.
        browser->setLookAndFeel(nullptr);
    }
}

TEST_F(PresetBrowserTest, AutomaticLayoutFollowsTheBrowsersSize)
{
    struct Case
    {
        int width, height;
        bool horizontal;
    };

    // 916 x 535 is horizontal, while one pixel narrower or one pixel taller is stacked.
    for (const auto c : {Case{1000, 600, false}, Case{1200, 500, true}, Case{916, 535, true},
                         Case{915, 535, false}, Case{916, 536, false}})
    {
        browser->setSize(c.width, c.height);
        EXPECT_EQ(browser->isHorizontal(), c.horizontal) << c.width << " x " << c.height;
    }

    browser->setSize(1000, 600);
    // Horizontal is forced at 1000 x 600. The card keeps the 40 px top and bottom margins but is
    // only 8 px in from the sides: 1000 - 16 = 984.
    browser->setLayout(PresetBrowser::Layout::horizontal);
    EXPECT_TRUE(browser->isHorizontal());
    EXPECT_EQ(browser->cardBounds(), Rect(8, 40, 984, 520));
    EXPECT_EQ(browser->searchBox.getBounds(), Rect(8, 70, 420, 48));

    // Smaller than the margins: the card stays at (8, 8) with zero size.
    browser->setSize(10, 6);
    EXPECT_EQ(browser->cardBounds(), Rect(8, 8, 0, 0)) << "no negative size";
}

TEST_F(PresetBrowserTest, SearchBoxKeysMoveTheSelectionWithinTheRows)
{
    // The refresh leaves the first row selected.
    saveNumbered(25);
    ASSERT_EQ(browser->model.selected, 0);

    struct Step
    {
        int keyCode;
        int selected;
    };

    // Arrows move one row. Page keys move 10 rows and stop at 0 and 24: 1 to 11, back to 1, then
    // up to 0 twice, then down to 10, 20 and finally 24.
    for (const auto step : {Step{juce::KeyPress::downKey, 1}, Step{juce::KeyPress::pageDownKey, 11},
                            Step{juce::KeyPress::pageUpKey, 1}, Step{juce::KeyPress::upKey, 0},
                            Step{juce::KeyPress::upKey, 0}, Step{juce::KeyPress::pageDownKey, 10},
                            Step{juce::KeyPress::pageDownKey, 20}, Step{juce::KeyPress::pageDownKey, 24}})
    {
        // keyPressed returns true for each of these keys, so the search box consumes them.
        EXPECT_TRUE(browser->searchBox.keyPressed(key(step.keyCode)));
        EXPECT_EQ(browser->model.selected, step.selected) << step.keyCode;
        EXPECT_EQ(browser->list.getSelectedRow(), step.selected);
        EXPECT_EQ(browser->list.getNumSelectedRows(), 1);
    }

    // The browser's own keys, for focus anywhere else on it.
    EXPECT_TRUE(browser->keyPressed(key(juce::KeyPress::upKey)));
    // Up from 24 on the browser itself reaches 23.
    EXPECT_EQ(browser->model.selected, 23);
    EXPECT_TRUE(browser->keyPressed(key(juce::KeyPress::downKey)));
    EXPECT_EQ(browser->model.selected, 24);
    // A letter pressed on the browser is not consumed; only the search box turns keys into text.
    EXPECT_FALSE(browser->keyPressed(key('a')));

    // Every other key is text, and searches after the pause.
    EXPECT_TRUE(browser->searchBox.keyPressed(juce::KeyPress('1', {}, '1')));
    EXPECT_TRUE(browser->searchBox.keyPressed(juce::KeyPress('3', {}, '3')));
    // Typed text reaches the model's query only after the queued messages run.
    tesk::uitest::runPendingMessages();
    EXPECT_EQ(browser->model.query, "13");
    // The query is set, but the rows don't change until the clock is 120 past the typing: at 119
    // there are still 25 rows, at 120 only one.
    tickAt(clock + 119);
    EXPECT_EQ(browser->model.rows.size(), 25u);
    tickAt(clock + 1);
    ASSERT_EQ(browser->model.rows.size(), 1u);
    // Among Preset 00 to Preset 24, only Preset 13 contains the text 13.
    EXPECT_EQ(row(0).name, "Preset 13");
}

TEST_F(PresetBrowserTest, SelectionKeysKeepAnEmptyListEmpty)
{
    // With no presets, the refresh leaves no rows and a selection of -1.
    refresh();

    for (const auto code : {juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::pageUpKey,
                            juce::KeyPress::pageDownKey})
    {
        browser->searchBox.keyPressed(key(code));
        // Each navigation key leaves the selection at -1 instead of choosing a row that doesn't
        // exist.
        EXPECT_EQ(browser->model.selected, -1);
        EXPECT_EQ(browser->list.getNumSelectedRows(), 0);
    }
}

TEST_F(PresetBrowserTest, ReturnInTheSearchBoxLoadsTheSelectedPreset)
{
    save("Alpha", {}, "Ann", 11);
    save("Bravo", {}, "Ben", 22);
    refresh();
    std::vector<std::string> landed;
    // Records each row the browser reports as loaded.
    browser->onPresetLoaded = [&landed](const tesk::db::PresetRow& loaded) { landed.push_back(loaded.name); };

    // Down moves the selection from Alpha to Bravo before Return is pressed.
    browser->searchBox.keyPressed(key(juce::KeyPress::downKey));
    EXPECT_TRUE(browser->searchBox.keyPressed(key(juce::KeyPress::returnKey)));
    tesk::uitest::runPendingMessages();

    // Bravo was saved with state byte 22, so the host receives its data, {22, 42}.
    EXPECT_EQ(host.applied, (std::vector<std::vector<std::uint8_t>>{{22, 42}}));
    EXPECT_EQ(host.loadedNames, std::vector<std::string>{"Bravo"});
    EXPECT_EQ(landed, std::vector<std::string>{"Bravo"});
    ASSERT_TRUE(browser->loadedRow.has_value());
    EXPECT_EQ(browser->loadedRow->name, "Bravo");
    EXPECT_EQ(status(), "Loaded Bravo");
    EXPECT_FALSE(statusIsError());
}

TEST_F(PresetBrowserTest, ReturnRightAfterTypingLoadsFromTheResultsOfWhatWasTyped)
{
    // Ten Alpha and ten Beta presets with distinct state bytes: Alpha i gets i, and Beta i gets
    // 100 + i.
    for (int i = 1; i <= 10; ++i)
    {
        save("Alpha " + std::to_string(i), {}, "", (std::uint8_t)i);
        save("Beta " + std::to_string(i), {}, "", (std::uint8_t)(100 + i));
    }
    refresh();

    // The editor's timer ticks the browser every 33 ms while the keys come in.
    auto nextTick = clock + 33;
    // Moves the clock forward by ms, ticking at every 33 ms mark passed on the way, so the browser
    // gets ticks the way the editor's timer would give them.
    const auto wait = [this, &nextTick](juce::int64 ms)
    {
        const auto end = clock + ms;
        for (; nextTick <= end; nextTick += 33)
            tickAt(nextTick);
        clock = end;
    };

    // Each gap runs with Return on the search box and on the browser. The gaps span both sides of
    // the 120 search pause.
    for (const auto* returnOn : {"search box", "browser"})
        for (const juce::int64 gap : {40, 80, 110, 200})
        {
            SCOPED_TRACE(juce::String(returnOn) + ", keys " + juce::String(gap) + " ms apart");
            // Clears the search and waits past the pause, so all 20 rows are back before Alpha 1
            // is selected.
            browser->setSearchText({});
            wait(200);
            select(rowIndexNamed("Alpha 1"));
            ASSERT_EQ(row(browser->model.selected).name, "Alpha 1");
            host.loadedNames.clear();

            // Types beta one key at a time, waiting one gap before each key.
            for (const auto character : {'b', 'e', 't', 'a'})
            {
                wait(gap);
                tesk::uitest::pressKey(browser->searchBox,
                                       juce::KeyPress(character, {}, (juce::juce_wchar)character));
            }
            // Return follows the last key by one gap. With the short gaps, the search for beta may
            // not have run yet, and the load must still come from beta's results.
            wait(gap);
            const auto enter = key(juce::KeyPress::returnKey);
            EXPECT_TRUE(returnOn == std::string("browser")
                            ? tesk::uitest::pressKey(*browser, enter)
                            : tesk::uitest::pressKey(browser->searchBox, enter));

            // Beta 1 is loaded in every case, not Alpha 1, which was selected before typing.
            EXPECT_EQ(host.loadedNames, std::vector<std::string>{"Beta 1"});
            EXPECT_EQ(browser->model.query, "beta");
            // The list shows the ten Beta rows, and its selection agrees with the model's.
            EXPECT_EQ(browser->model.rows.size(), 10u);
            EXPECT_EQ(browser->list.getSelectedRow(), browser->model.selected);
        }
}

TEST_F(PresetBrowserTest, TheListSelectsOneRowWithoutToggling)
{
    save("Alpha", {}, "", 11);
    save("Bravo", {}, "", 22);
    save("Charlie", {}, "", 33);
    refresh();

    // Clicking row 2 twice must leave it selected rather than toggle it off; row 0 follows.
    for (const auto index : {2, 2, 0})
    {
        auto* rowView = rowComponent(index);
        ASSERT_NE(rowView, nullptr);
        tesk::uitest::click(*rowView);
        EXPECT_EQ(browser->model.selected, index);
        EXPECT_EQ(browser->list.getNumSelectedRows(), 1);
        EXPECT_EQ(browser->list.getSelectedRow(), index);
    }
    EXPECT_TRUE(host.applied.empty()) << "a single click only selects";

    auto* second = rowComponent(1);
    // A click count of 2 makes this a double click, which loads the row. Bravo's state byte 22
    // reaches the host.
    second->mouseDoubleClick(tesk::uitest::mouseEvent(*second, {20, 20}, {}, 2));
    EXPECT_EQ(browser->model.selected, 1);
    EXPECT_EQ(host.applied, (std::vector<std::vector<std::uint8_t>>{{22, 42}}));
    EXPECT_EQ(status(), "Loaded Bravo");
}

TEST_F(PresetBrowserTest, ALoadThatFailsShowsTheLibrarysTextAndAppliesNothing)
{
    const auto path = save("Broken");
    refresh();
    // Overwrites the file after it was indexed, so the row stays in the list but loading it fails.
    std::ofstream(path, std::ios::trunc) << "not a preset";
    // The library's own error for this file, which the status line must show unchanged.
    const auto expected = library.load(path).error;
    ASSERT_FALSE(expected.empty());

    browser->loadSelected();

    EXPECT_EQ(status(), juce::String::fromUTF8(expected.c_str()));
    EXPECT_TRUE(statusIsError());
    EXPECT_TRUE(host.applied.empty());
    // A failed load leaves no row marked as loaded.
    EXPECT_FALSE(browser->loadedRow.has_value());
}

TEST_F(PresetBrowserTest, DeleteAsksForASecondPressThenDeletes)
{
    const auto alpha = save("Alpha");
    save("Bravo");
    refresh();
    ASSERT_EQ(row(0).name, "Alpha");

    // The first press arms deletion of the selected Alpha; the file is still there.
    browser->deleteSelected();
    EXPECT_EQ(browser->deleteButton.getButtonText(), "CONFIRM DELETE");
    EXPECT_EQ(status(), "Press again to delete \"Alpha\"");
    EXPECT_FALSE(statusIsError());
    EXPECT_TRUE(exists(alpha));

    // 3000 after arming is still in time: the arming holds through 3000 and expires one unit
    // later.
    clock += 3000;
    // The second press, made through the button, deletes.
    tesk::uitest::click(browser->deleteButton);

    EXPECT_FALSE(exists(alpha));
    EXPECT_EQ(browser->deleteButton.getButtonText(), "DELETE");
    EXPECT_EQ(status(), "Deleted Alpha");
    // The remaining row is listed and selected at once.
    ASSERT_EQ(browser->model.rows.size(), 1u) << "the list searched again at once";
    EXPECT_EQ(row(0).name, "Bravo");
    EXPECT_EQ(browser->model.selected, 0);
}

TEST_F(PresetBrowserTest, AnExpiredConfirmationArmsAgainInsteadOfDeleting)
{
    const auto alpha = save("Alpha");
    refresh();

    browser->deleteSelected();
    // At exactly 3000 the arming holds; one unit more and a tick disarms it.
    tickAt(clock + 3000);
    EXPECT_EQ(browser->deleteButton.getButtonText(), "CONFIRM DELETE");
    tickAt(clock + 1);
    EXPECT_EQ(browser->deleteButton.getButtonText(), "DELETE");

    // A press after expiry arms again instead of deleting.
    browser->deleteSelected();
    EXPECT_TRUE(exists(alpha));
    EXPECT_EQ(browser->deleteButton.getButtonText(), "CONFIRM DELETE");

    // Showing the browser again disarms too.
    browser->setVisible(false);
    // Hiding and showing the browser disarms it, so the next press only arms.
    browser->setVisible(true);
    EXPECT_EQ(browser->deleteButton.getButtonText(), "DELETE");
    browser->deleteSelected();
    EXPECT_TRUE(exists(alpha));
}

TEST_F(PresetBrowserTest, TheSecondPressDeletesOnlyThePresetItWasArmedFor)
{
    const auto alpha = save("Alpha");
    const auto bravo = save("Bravo");
    refresh();

    browser->deleteSelected();
    ASSERT_EQ(status(), "Press again to delete \"Alpha\"");

    // The selection moves before the second press: that press arms for Bravo instead.
    browser->searchBox.keyPressed(key(juce::KeyPress::downKey));
    // The press after the move arms for Bravo and deletes nothing, because the arming was for
    // Alpha.
    browser->deleteSelected();
    EXPECT_TRUE(exists(alpha));
    EXPECT_TRUE(exists(bravo));
    EXPECT_EQ(status(), "Press again to delete \"Bravo\"");
    EXPECT_EQ(browser->deleteButton.getButtonText(), "CONFIRM DELETE");

    // A second press with the selection unchanged deletes Bravo.
    browser->deleteSelected();
    EXPECT_TRUE(exists(alpha));
    EXPECT_FALSE(exists(bravo));
    EXPECT_EQ(status(), "Deleted Bravo");
}

TEST_F(PresetBrowserTest, ActionsWithoutASelectionOrOnAFactoryPresetAreRefused)
{
    refresh();
    // Clears what the host received, so the final check covers only this test's actions.
    host.applied.clear();

    struct Case
    {
        const char* action;
        std::function<void()> run;
        const char* withoutSelection;
        const char* onFactory;
    };

    // A nullptr in onFactory marks an action that is not refused on a factory preset; the second
    // loop skips those.
    const Case cases[] = {
        {"load", [this] { browser->loadSelected(); }, "Nothing selected", nullptr},
        {"delete", [this] { browser->deleteSelected(); }, "Nothing selected",
         "Factory presets cannot be deleted"},
        {"reveal", [this] { browser->revealSelected(); }, "Nothing selected", nullptr},
        {"edit", [this] { browser->beginEdit(); }, "Select a preset to edit",
         "Factory presets cannot be edited"},
    };

    // With no presets there is no selection, so every action is refused with its message, shown as
    // an error.
    for (const auto& c : cases)
    {
        c.run();
        EXPECT_EQ(status(), c.withoutSelection) << c.action;
        EXPECT_TRUE(statusIsError()) << c.action;
    }

    // The factory file is the only preset, so after the refresh it is row 0.
    const auto factory = saveFactory("Factory Pad");
    refresh();
    ASSERT_EQ(browser->model.rows.size(), 1u);
    ASSERT_TRUE(row(0).isFactory);

    for (const auto& c : cases)
    {
        if (c.onFactory == nullptr)
            continue;

        c.run();
        EXPECT_EQ(status(), c.onFactory) << c.action;
        EXPECT_TRUE(statusIsError()) << c.action;
        // A refused action arms nothing and opens no card.
        EXPECT_EQ(browser->deleteButton.getButtonText(), "DELETE") << "nothing armed";
        EXPECT_EQ(browser->deleteArmedUntil, 0);
        EXPECT_FALSE(browser->saveCard.isVisible()) << "no card for a factory preset";
    }

    // Delete was refused without arming, so this further press deletes nothing either.
    browser->deleteSelected();
    EXPECT_TRUE(exists(factory));
    EXPECT_TRUE(host.applied.empty());
}

TEST_F(PresetBrowserTest, AFailedDeleteShowsTheLibrarysTextAndKeepsTheList)
{
    const auto alpha = save("Alpha");
    save("Bravo");
    refresh();

    browser->deleteSelected();
    std::string ignored;
    // Removes Alpha through the library between the two presses, so the armed delete targets a
    // preset that is no longer indexed.
    ASSERT_TRUE(library.remove(alpha, ignored)) << "gone elsewhere before the second press";
    browser->deleteSelected();

    // The library's message is shown as an error, the list still has two rows, and the button is
    // disarmed.
    EXPECT_EQ(status(), "preset is not in the index");
    EXPECT_TRUE(statusIsError());
    EXPECT_EQ(browser->model.rows.size(), 2u);
    EXPECT_EQ(browser->deleteButton.getButtonText(), "DELETE");
}

TEST_F(PresetBrowserTest, RevealShowsThePresetThroughTheKitsSafeHelper)
{
    // Nothing else may open a folder: JUCE's own File::revealToUser runs a shell on Linux.
    using Reveal = bool (*)(const std::string&);
    // target<Reveal>() returns a pointer to the stored callable only if it is a function pointer
    // of exactly that type; otherwise it returns null.
    const auto* handler = browser->revealFile.target<Reveal>();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(*handler, &tesk::ui::links::revealPathInFileManager);

    std::vector<std::string> revealed;
    // Replaced by a recorder, so the test opens no file manager.
    browser->revealFile = [&revealed](const std::string& path)
    {
        revealed.push_back(path);
        return true;
    };

    refresh();
    // With no presets, nothing is revealed and the status line says so.
    browser->revealSelected();
    EXPECT_EQ(status(), "Nothing selected");
    EXPECT_TRUE(revealed.empty());

    const auto path = save("Alpha");
    refresh();
    const auto statusBefore = status();
    tesk::uitest::click(browser->revealButton);
    EXPECT_EQ(revealed, std::vector<std::string>{path});
    EXPECT_EQ(status(), statusBefore) << "no message on success";

    // A name in another encoding beside the name that mending it gives: the
    // preset's own path is what is shown, byte for byte.
    const auto folder = std::filesystem::path(root) / "presets" / "Caf\xE9";
    const auto twin = std::filesystem::path(root) / "presets" / "Caf\xEF\xBF\xBD";
    std::filesystem::create_directories(twin);
    std::filesystem::create_directories(folder);
    const auto latin = (folder / "Latin.tkshaperpreset").string();
    // Written raw, so the folder name reaches the library byte for byte.
    std::ofstream(latin, std::ios::binary) << tesk::db::encodeTkPreset(document("Latin"));
    scanAndWait();
    refresh();
    select(rowIndexNamed("Latin"));
    tesk::uitest::click(browser->revealButton);
    ASSERT_EQ(revealed.size(), 2u);
    // The revealed path must be the file's own path, not one that leads into the twin folder.
    EXPECT_EQ(revealed.back(), latin);
}

TEST_F(PresetBrowserTest, EveryWayOfClosingMayDeleteTheBrowser)
{
    struct Case
    {
        const char* path;
        std::function<void(PresetBrowser&)> close;
    };

    const Case cases[] = {
        {"CLOSE", [](PresetBrowser& b) { tesk::uitest::click(b.closeButton); }},
        {"Escape on the browser", [](PresetBrowser& b) { b.keyPressed(key(juce::KeyPress::escapeKey)); }},
        {"Escape in the search box",
         [](PresetBrowser& b) { tesk::uitest::pressKey(b.searchBox, key(juce::KeyPress::escapeKey)); }},
        {"backdrop",
         [](PresetBrowser& b) {
             // x 4 is left of the card, which starts at 110, so the press lands on the backdrop.
             b.mouseDown(tesk::uitest::mouseEvent(b, {4, 300}));
         }},
    };

    for (const auto& c : cases)
    {
        // A fresh browser for each case, because each case destroys it.
        browser = std::make_unique<PresetBrowser>(
            library, host, tesk::ui::presets::PresetBrowserCopy{"PRESETS", {}}, [this] { return clock; });
        browser->setBounds(0, 0, 1000, 600);
        auto closes = 0;
        // onClose resets the owning pointer, destroying the browser inside its own callback. Each
        // way of closing must then return without touching it.
        browser->onClose = [this, &closes]
        {
            ++closes;
            browser.reset();
        };

        c.close(*browser);
        // Each way closes exactly once and leaves the pointer null.
        EXPECT_EQ(browser, nullptr) << c.path;
        EXPECT_EQ(closes, 1) << c.path;
    }
}

TEST_F(PresetBrowserTest, WithTheCardOpenTheFirstCloseClosesOnlyTheCard)
{
    struct Case
    {
        const char* path;
        std::function<void(PresetBrowser&)> close;
    };

    const Case cases[] = {
        {"Escape in the name field, then on the browser", [](PresetBrowser& b)
         { tesk::uitest::pressKey(b.saveCard.nameField, key(juce::KeyPress::escapeKey)); }},
        {"Escape in the tag input, then on the browser", [](PresetBrowser& b)
         { tesk::uitest::pressKey(b.saveCard.tagEditor.textInput(), key(juce::KeyPress::escapeKey)); }},
        {"Escape on the card, then on the browser",
         [](PresetBrowser& b) { b.saveCard.keyPressed(key(juce::KeyPress::escapeKey)); }},
        {"backdrop, then Escape on the browser",
         [](PresetBrowser& b) {
             // y 590 is below the card, which ends at 560.
             b.mouseDown(tesk::uitest::mouseEvent(b, {500, 590}));
         }},
        {"CANCEL, then Escape on the browser",
         [](PresetBrowser& b) { tesk::uitest::click(b.saveCard.cancelButton); }},
    };

    for (const auto& c : cases)
    {
        browser = std::make_unique<PresetBrowser>(
            library, host, tesk::ui::presets::PresetBrowserCopy{"PRESETS", {}}, [this] { return clock; });
        browser->setBounds(0, 0, 1000, 600);
        browser->onClose = [this] { browser.reset(); };

        // Opens the save card, so the first close has a card to close.
        browser->beginSave();
        ASSERT_TRUE(browser->saveCard.isVisible());

        c.close(*browser);
        // The first close hides only the card, and the browser survives.
        ASSERT_NE(browser, nullptr) << c.path;
        EXPECT_FALSE(browser->saveCard.isVisible()) << c.path;

        // With no card open, this Escape closes the browser.
        browser->keyPressed(key(juce::KeyPress::escapeKey));
        EXPECT_EQ(browser, nullptr) << c.path;
    }
}

TEST_F(PresetBrowserTest, APressInsideTheCardDoesNotClose)
{
    auto closes = 0;
    browser->onClose = [&closes] { ++closes; };

    // Both presses are inside the card at (110, 40, 780, 520); (111, 41) is one pixel in from its
    // corner.
    browser->mouseDown(tesk::uitest::mouseEvent(*browser, {500, 300}));
    browser->mouseDown(tesk::uitest::mouseEvent(*browser, {111, 41}));
    EXPECT_EQ(closes, 0);

    // x 109 is one pixel left of the card, so this press closes.
    browser->mouseDown(tesk::uitest::mouseEvent(*browser, {109, 300}));
    EXPECT_EQ(closes, 1);
}

TEST_F(PresetBrowserTest, APushedPaletteRecoloursTheWidgetsAndClearingRestoresThem)
{
    auto palette = PresetBrowser::defaultPalette();
    // Overrides three palette entries and leaves the rest at their defaults.
    palette.accent = juce::Colour(0xff2060ffu);
    palette.canvas = juce::Colour(0xfff0f0f0u);
    palette.textBody = juce::Colour(0xfff2eaf4u);

    browser->setPalette(palette);
    EXPECT_EQ(browser->saveButton.findColour(juce::TextButton::buttonColourId), palette.accent);
    EXPECT_EQ(browser->closeButton.findColour(juce::TextButton::buttonOnColourId), palette.accent);
    EXPECT_EQ(browser->searchBox.findColour(juce::TextEditor::backgroundColourId), palette.canvas);
    // The search text isn't taken as pushed: against the pushed canvas it must reach a 4.5:1
    // contrast ratio.
    EXPECT_GE(tesk::ui::contrastRatio(browser->searchBox.findColour(juce::TextEditor::textColourId),
                                      palette.canvas),
              4.5f)
        << "light body text is darkened on a light canvas";

    browser->clearPalette();
    // After clearing, the widgets show the fixed colours named here instead of the pushed ones.
    EXPECT_EQ(browser->saveButton.findColour(juce::TextButton::buttonColourId), juce::Colour(0xffffe135u));
    EXPECT_EQ(browser->searchBox.findColour(juce::TextEditor::backgroundColourId), juce::Colour(0xff0c040fu));
}

TEST_F(PresetBrowserTest, BothLayoutsShowTheirTextWithAFewDozenPresets)
{
    const char* const names[] = {"Deep Bass",     "Glass Pad",   "Pumping Sidechain", "Tape Wobble",
                                 "Gated Verb",    "Slow Swell",  "Chopper",           "Stutter Eighths",
                                 "Breathing Pad", "Ducking Kick"};
    const std::vector<std::string> tagSets[] = {{"bass", "sub"},
                                                {"pad", "ambient"},
                                                {"sidechain", "edm", "pump"},
                                                {"lofi"},
                                                {"drums", "gate"},
                                                {"swell", "ambient"},
                                                {"rhythmic"},
                                                {"rhythmic", "stutter"},
                                                {"pad"},
                                                {"sidechain", "drums"}};

    // 36 presets from ten names: the first ten are used as is, and later ones get the suffix i /
    // 10 + 1, so i = 25 gives Slow Swell 3. Every third author is Ann Example.
    for (int i = 0; i < 36; ++i)
        save(std::string(names[i % 10]) + (i < 10 ? "" : " " + std::to_string(i / 10 + 1)), tagSets[i % 10],
             i % 3 == 0 ? "Ann Example" : "Sound Team");
    saveFactory("Factory Init", {"init"});
    // Five colours for the tag chips.
    browser->setTagColours({juce::Colour(0xff1a73ffu), juce::Colour(0xffff2d78u), juce::Colour(0xff00cc44u),
                            juce::Colour(0xffffe135u), juce::Colour(0xff9a5cffu)});
    refresh();

    // Background the snapshots are drawn on.
    const auto background = juce::Colour(0xff301838u);

    // The first size is stacked and the second horizontal.
    for (const auto size : {Rect(0, 0, 1000, 600), Rect(0, 0, 1200, 500)})
    {
        browser->setBounds(size);

        // Stacked: the tag "pad" switched on in the filter; horizontal: off again, and the
        // factory preset selected.
        browser->toggleTagFilter("pad");
        // In the stacked pass, index 2 is taken from the pad-filtered list. In the horizontal
        // pass, the factory row is found by name.
        select(browser->isHorizontal() ? rowIndexNamed("Factory Init") : 2);
        const auto layout = juce::String(browser->isHorizontal() ? "horizontal" : "stacked");

        for (const auto scale : {1.0f, 2.0f})
        {
            const auto image = tesk::uitest::snapshot(
                *browser, "preset-browser-" + layout + "@" + juce::String((int)scale) + "x", scale,
                background);
            // Maps a rectangle in component pixels onto the image at this scale.
            const auto area = [scale](Rect r) { return tesk::uitest::toImageArea(r, scale); };
            const auto card = browser->cardBounds();
            // The 30 px strip at the top of the card holds the title on its left and the subtitle
            // on its right.
            const auto header = card.withHeight(30);

            // Each check looks for a given colour within an area: the title in the left 120 px,
            // the subtitle in the right 140 px.
            EXPECT_TRUE(tesk::uitest::showsInk(image, juce::Colour(0xffffe135u), area(header.withWidth(120))))
                << layout << ": title";
            EXPECT_TRUE(tesk::uitest::showsInk(image, juce::Colour(0xffffe135u),
                                               area(header.withTrimmedLeft(header.getWidth() - 140))))
                << layout << ": subtitle";
            EXPECT_TRUE(tesk::uitest::showsInk(image, juce::Colour(0xff0c040fu),
                                               area(browser->searchBox.getBounds().reduced(4))))
                << layout << ": search placeholder";
            EXPECT_TRUE(tesk::uitest::showsInk(image, juce::Colour(0xff241030u),
                                               area(browser->chipViewport.getBounds())))
                << layout << ": filter chips";
            EXPECT_TRUE(
                tesk::uitest::showsInk(image, juce::Colour(0xff1a0b1fu), area(browser->statusBounds())))
                << layout << ": status line";

            const auto list = browser->list.getBounds();
            // The first row is checked over its top 48 px and left half.
            EXPECT_TRUE(tesk::uitest::showsInk(image, juce::Colour(0xff241030u),
                                               area(list.withHeight(48).withWidth(list.getWidth() / 2))))
                << layout << ": first row";

            // SAVE is checked for a different colour from the other buttons, each within its
            // bounds reduced by 6 px.
            for (auto* button : buttons())
                EXPECT_TRUE(tesk::uitest::showsInk(image,
                                                   button == &browser->saveButton ? juce::Colour(0xffffe135u)
                                                                                  : juce::Colour(0xff1a0b1fu),
                                                   area(button->getBounds().reduced(6))))
                    << layout << ": " << button->getButtonText();
        }
    }
}

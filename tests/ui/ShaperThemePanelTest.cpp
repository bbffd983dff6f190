/*
 * Tests the theme and settings panel: where the card and its controls sit, theme chips and
 * dark/light mode, closing, the saved-default line, the update-check line, and the single colour
 * picker. A scripted update client stands in for the real checker. Tests set its snapshot and then
 * call timerCallback, which is what makes the panel read the client's state and update its labels
 * and buttons. The Panel fixture records every onChange config and counts onClose calls, so tests
 * assert on exactly what the panel reported. Picker tests run pending messages after each open or
 * close, because the callout boxes change only once those messages are processed.
 */
#include "ScopedTheme.h"
#include "UiTestSupport.h"

#include "ui/ShaperThemePanel.h"

#include <gtest/gtest.h>

#include <system_error>

namespace
{
using LF = TeskShaperLookAndFeel;
using tesk::ui::update::CheckSnapshot;
using tesk::ui::update::CheckState;

/** An update client whose state the test sets; a recheck starts a check, or fails to
    start its thread when told to. */
struct ScriptedClient : tesk::ui::update::UpdateClient
{
    // checkOnce does nothing, so the panel sees only the state a test puts in current.
    void checkOnce() override {}

    // A recheck is counted, then moves to checking. When failThreadStart is set, it first stores a
    // failed snapshot and then throws, the way a thread that cannot start would. That way the
    // panel can still show the failure after catching the exception.
    void recheck() override
    {
        ++rechecks;
        if (failThreadStart)
        {
            current = {CheckState::failed, {}};
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        current = {CheckState::checking, {}};
    }

    CheckSnapshot snapshot() const override { return current; }
    // This version string is what the version label shows after its product-name prefix.
    std::string currentVersion() const override { return "2026.09.170"; }

    CheckSnapshot current;
    int rechecks = 0;
    bool failThreadStart = false;
};

// Builds an update with a fixed newer version and a Mac link, where only the Linux link varies. An
// empty Linux link lets a test tell apart an update that can be downloaded from one that cannot.
tesk::ui::update::VersionInfo newer(const std::string& linuxUrl)
{
    tesk::ui::update::VersionInfo info;
    info.version = "2099.01.1";
    info.macDownloadUrl = "https://example.com/mac";
    info.linuxDownloadUrl = linuxUrl;
    return info;
}

/** The panel over a window of the editor's size, in the editor's look. */
struct Panel
{
    // Members are initialised in declaration order, so client already exists when the panel takes
    // it by reference.
    explicit Panel(const shaper::theme::ThemeConfig& config = {}) : panel(config, client)
    {
        panel.setLookAndFeel(&look);
        // 1020 by 662 is the editor's size, and the card's absolute position in the layout test
        // follows from it.
        panel.setSize(1020, 662);
        // The config reported on each change is copied into changes, so tests can check both how
        // many changes came and what the last one held.
        panel.onChange = [this](const shaper::theme::ThemeConfig& changed) { changes.push_back(changed); };
        panel.onClose = [this] { ++closes; };
    }

    // The picker is closed first and the message queue drained, so any callout box is gone before
    // the look is detached and the members are destroyed.
    ~Panel()
    {
        panel.closePicker();
        tesk::uitest::runPendingMessages();
        panel.setLookAndFeel(nullptr);
    }

    // Turns card-relative coordinates into panel coordinates, so a click lands inside or outside
    // the card exactly as intended.
    juce::Point<float> inCard(int x, int y) const
    {
        return panel.getCard().getPosition().toFloat() + juce::Point<float>((float)x, (float)y);
    }

    ScopedTheme theme;
    TeskShaperLookAndFeel look;
    ScriptedClient client;
    ShaperThemePanel panel;
    std::vector<shaper::theme::ThemeConfig> changes;
    int closes = 0;
};

// Returns the first chip that reports itself selected, or nullptr when none does.
const ShaperThemePanel::PresetChip* selectedChip(const ShaperThemePanel& panel)
{
    for (auto* chip : panel.getChips())
        if (chip->isSelected())
            return chip;
    return nullptr;
}

// Returns the first chip with the given name, or nullptr if none has it.
const ShaperThemePanel::PresetChip* chipNamed(const ShaperThemePanel& panel, const juce::String& name)
{
    for (auto* chip : panel.getChips())
        if (chip->getName() == name)
            return chip;
    return nullptr;
}
} // namespace

TEST(ShaperThemePanel, CardAndControlsWhereTheLayoutPutsThem)
{
    Panel p;
    const auto card = p.panel.getCard();
    // The 350 by 500 card is centred in the 1020 by 662 panel: (1020 − 350) / 2 = 335 and (662 −
    // 500) / 2 = 81.
    EXPECT_EQ(card, juce::Rectangle<int>(335, 81, 350, 500));

    ASSERT_EQ(p.panel.getChips().size(), 8);
    // Chip 5 sits one 82 px step right of the card's 14 px inset; that step is the 76 px chip
    // width plus a 6 px gap.
    EXPECT_EQ(p.panel.getChips()[5]->getBounds(), juce::Rectangle<int>(335 + 14 + 82, 81 + 98, 76, 44));
    EXPECT_EQ(p.panel.getSwatch(2).getBounds(), juce::Rectangle<int>(335 + 204, 81 + 219, 132, 20));
    EXPECT_EQ(p.panel.getDownloadButton().getBounds(), juce::Rectangle<int>(335 + 232, 81 + 410, 103, 22));
    EXPECT_EQ(p.panel.getDoneButton().getBounds(), juce::Rectangle<int>(335 + 178, 81 + 444, 158, 28));
    EXPECT_EQ(p.panel.getVersionLabel().getText(), "Tesk Shaper 2026.09.170");
}

TEST(ShaperThemePanel, ChipsSelectAndApplyThemes)
{
    Panel p;
    ASSERT_NE(selectedChip(p.panel), nullptr);
    EXPECT_EQ(selectedChip(p.panel)->getName(), "Tesk");
    // Reset has nothing to restore while the default theme is showing, so it starts disabled.
    EXPECT_FALSE(p.panel.getResetButton().isEnabled());

    auto* paper = chipNamed(p.panel, "Paper");
    ASSERT_NE(paper, nullptr);
    // The chips come back const, so a cast is needed to click one.
    tesk::uitest::click(*const_cast<ShaperThemePanel::PresetChip*>(paper));

    // One click must report exactly one change, and that change is the light Paper theme.
    ASSERT_EQ(p.changes.size(), 1u);
    EXPECT_FALSE(p.changes.back().dark);
    EXPECT_EQ(selectedChip(p.panel), paper);
    EXPECT_TRUE(p.panel.getResetButton().isEnabled());

    // A release outside the chip is no click.
    auto* nord = const_cast<ShaperThemePanel::PresetChip*>(chipNamed(p.panel, "Nord"));
    // The release lands at x = −3, left of the chip, so it must not count as a click or send a
    // change.
    nord->mouseUp(tesk::uitest::mouseEvent(*nord, {-3, 10}));
    EXPECT_EQ(p.changes.size(), 1u);

    // Reset sends the default config and moves the selection back to the first chip.
    tesk::uitest::click(p.panel.getResetButton());
    EXPECT_TRUE(p.changes.back().isDefault());
    EXPECT_EQ(selectedChip(p.panel)->getName(), "Tesk");
}

TEST(ShaperThemePanel, ModeButtonsReportOnlyChanges)
{
    Panel p;
    // Choosing the mode already in use reports nothing.
    tesk::uitest::click(p.panel.getDarkButton());
    EXPECT_TRUE(p.changes.empty()) << "DARK while dark";

    tesk::uitest::click(p.panel.getLightButton());
    // The second LIGHT click changes nothing, so only one change is recorded. The pressed mode's
    // button face then takes the accent colour.
    tesk::uitest::click(p.panel.getLightButton());
    ASSERT_EQ(p.changes.size(), 1u);
    EXPECT_FALSE(p.changes.back().dark);
    EXPECT_EQ(p.panel.getLightButton().findColour(juce::TextButton::buttonColourId), LF::kAccent);
}

TEST(ShaperThemePanel, ClosesOnDoneEscapeAndTheBackdropOnly)
{
    Panel p;
    tesk::uitest::click(p.panel, p.inCard(200, 140));
    // (1, 499) is the card's bottom-left pixel; the card spans 350 by 500, so this is still inside
    // it.
    tesk::uitest::click(p.panel, p.inCard(1, 499));
    // A key other than Escape is not consumed, so it passes on to other handlers.
    EXPECT_FALSE(p.panel.keyPressed(juce::KeyPress('x')));
    EXPECT_EQ(p.closes, 0) << "inside the card nothing closes";

    // One pixel left of the card is backdrop, and a click there closes the panel.
    tesk::uitest::click(p.panel, p.inCard(-1, 200));
    EXPECT_EQ(p.closes, 1);
    // Escape is consumed and closes the panel, and so does Done, each adding one to the count.
    EXPECT_TRUE(p.panel.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(p.closes, 2);
    tesk::uitest::click(p.panel.getDoneButton());
    EXPECT_EQ(p.closes, 3);
}

TEST(ShaperThemePanel, DefaultStateLine)
{
    struct Case
    {
        const char* action;
        // An empty result leaves both callbacks unassigned; the table expects the same failure
        // text as when the callback returns false.
        std::optional<bool> result; // empty: no callback
        bool has;
        const char* text;
        bool clearEnabled;
    };

    const Case cases[] = {
        {"none", {}, false, "New instances use the factory setup", false},
        {"none", {}, true, "New instances load your saved default", true},
        {"set", true, true, "New instances load your saved default", true},
        {"set", false, false, "Couldn't write the default file", false},
        {"set", {}, false, "Couldn't write the default file", false},
        {"clear", true, false, "New instances use the factory setup", false},
        {"clear", false, true, "Couldn't remove the default file", true},
        {"clear", {}, true, "Couldn't remove the default file", true},
    };

    for (const auto& c : cases)
    {
        Panel p;
        // The lambdas capture the case by reference, which is fine because each Panel is destroyed
        // before the loop moves on.
        p.panel.hasDefault = [&] { return c.has; };
        if (c.result.has_value())
        {
            p.panel.onSaveDefault = [&] { return *c.result; };
            p.panel.onClearDefault = [&] { return *c.result; };
        }
        // The timer tick reads hasDefault before any click, so the "none" rows show the starting
        // line.
        p.panel.timerCallback();

        const juce::String action(c.action);
        if (action == "set")
            tesk::uitest::click(p.panel.getSetDefaultButton());
        else if (action == "clear")
            tesk::uitest::click(p.panel.getClearDefaultButton());

        // After a failed action, the failure text stays and the clear button follows has. For
        // example, "clear", false, true keeps the default, so clear stays enabled.
        EXPECT_EQ(p.panel.getDefaultLabel().getText(), c.text) << c.action << " " << c.has;
        EXPECT_EQ(p.panel.getClearDefaultButton().isEnabled(), c.clearEnabled) << c.action << " " << c.has;
    }
}

TEST(ShaperThemePanel, UpdateLine)
{
    struct Case
    {
        CheckSnapshot snapshot;
        const char* text;
        bool checkEnabled;
        bool downloadEnabled;
    };

    const Case cases[] = {
        {{CheckState::idle, {}}, "Not checked yet", true, false},
        {{CheckState::checking, {}}, "Checking\xe2\x80\xa6", false, false},
        {{CheckState::upToDate, {}}, "Up to date", true, false},
        {{CheckState::updateAvailable, {newer("https://example.com/linux")}}, "Version 2099.01.1 is available", true, true},
        {{CheckState::updateAvailable, {newer("")}}, "Version 2099.01.1 is available", true, false},
        {{CheckState::updateAvailable, {}}, "Up to date", true, false},
        {{CheckState::failed, {}}, "Could not reach the update server", true, false},
    };

    for (const auto& c : cases)
    {
        Panel p;
        p.client.current = c.snapshot;
        // The panel picks up the snapshot only on its timer tick, which is why each case calls
        // timerCallback.
        p.panel.timerCallback();
        EXPECT_EQ(p.panel.getUpdateLabel().getText(), juce::String::fromUTF8(c.text));
        // Check is disabled only while a check is running; download is enabled only for an update
        // that carries a Linux link.
        EXPECT_EQ(p.panel.getCheckButton().isEnabled(), c.checkEnabled) << c.text;
        EXPECT_EQ(p.panel.getDownloadButton().isEnabled(), c.downloadEnabled) << c.text;
    }
}

TEST(ShaperThemePanel, CheckAndDownload)
{
    Panel p;
    tesk::uitest::click(p.panel.getCheckButton());
    EXPECT_EQ(p.client.rechecks, 1);
    // The checking text appears straight after the click, without waiting for a timer tick, and
    // the button locks.
    EXPECT_EQ(p.panel.getUpdateLabel().getText(), juce::String::fromUTF8("Checking\xe2\x80\xa6")) << "shown at once";
    EXPECT_FALSE(p.panel.getCheckButton().isEnabled());

    // No thread for the check: nothing escapes the click, and the line says it failed.
    p.client.current = {};
    p.client.failThreadStart = true;
    p.panel.timerCallback();
    // recheck throws here; the panel must catch it inside the click and then show the failed state
    // the client stored.
    EXPECT_NO_THROW(tesk::uitest::click(p.panel.getCheckButton()));
    EXPECT_EQ(p.panel.getUpdateLabel().getText(), "Could not reach the update server");
    EXPECT_TRUE(p.panel.getCheckButton().isEnabled());

    int downloads = 0;
    p.panel.onDownload = [&] { ++downloads; };
    // With no update available, the download button is disabled and the click is ignored.
    tesk::uitest::click(p.panel.getDownloadButton());
    EXPECT_EQ(downloads, 0) << "nothing to download";

    // With a downloadable update and a tick, the button enables and a click reaches onDownload
    // once.
    p.client.current = {CheckState::updateAvailable, {newer("https://example.com/linux")}};
    p.panel.timerCallback();
    tesk::uitest::click(p.panel.getDownloadButton());
    EXPECT_EQ(downloads, 1);
}

TEST(ShaperThemePanel, OneColourPickerAtATimeStoringOpaqueColours)
{
    Panel p;
    p.panel.openPickerFor(0);
    auto* first = p.panel.getPicker();
    ASSERT_NE(first, nullptr);
    // The picker opens on row 0's stored colour and takes the row's upper-case name.
    EXPECT_EQ(first->getCurrentColour(), p.panel.getConfig().low);
    EXPECT_EQ(first->getName(), "LOW");
    tesk::uitest::runPendingMessages();
    // Messages from opening are run and their changes thrown away, so only the later pick is
    // checked.
    p.changes.clear();

    p.panel.openPickerFor(1);
    tesk::uitest::runPendingMessages();
    // Opening row 1 moves the picker to that row instead of adding a second one.
    EXPECT_EQ(p.panel.getPickerRow(), 1);
    int pickers = 0;
    // Callout boxes are counted among the panel's children, so a picker left over from row 0 would
    // show up here.
    for (auto* child : p.panel.getChildren())
        pickers += dynamic_cast<juce::CallOutBox*>(child) != nullptr ? 1 : 0;
    EXPECT_EQ(pickers, 1) << "opening a picker closes the other";

    // Picked with transparency, stored opaque.
    p.panel.getPicker()->setCurrentColour(juce::Colour(0x80336699u), juce::sendNotification);
    tesk::uitest::runPendingMessages();
    ASSERT_FALSE(p.changes.empty());
    EXPECT_EQ(p.changes.back().mid, juce::Colour(0xff336699u));
    EXPECT_EQ(p.panel.getSwatch(1).findColour(juce::TextButton::buttonColourId), juce::Colour(0xff336699u));

    p.panel.closePicker();
    tesk::uitest::runPendingMessages();
    EXPECT_EQ(p.panel.getPicker(), nullptr);
    // After closing, no picker remains, the row goes back to −1 and no callout box is left among
    // the children.
    EXPECT_EQ(p.panel.getPickerRow(), -1);
    for (auto* child : p.panel.getChildren())
        EXPECT_EQ(dynamic_cast<juce::CallOutBox*>(child), nullptr);
}

TEST(ShaperThemePanel, EveryTextShows)
{
    // Preset 6 is a light theme, so the texts are checked against light backgrounds as well as the
    // default dark ones.
    for (const auto& [name, config] : {std::pair{"dark", shaper::theme::ThemeConfig{}},
                                       {"light", shaper::theme::themePresets()[6].toConfig()}})
    {
        Panel p(config);
        p.panel.hasDefault = [] { return true; };
        p.panel.timerCallback();
        // The theme goes global, the look takes its colours and the panel hears of the change, in
        // that order, so the snapshot shows the new palette.
        shaper::theme::applyThemeConfig(config);
        p.look.applyThemeColours();
        p.panel.sendLookAndFeelChange();
        const auto image = tesk::uitest::snapshot(p.panel, juce::String("themes-panel-") + name, 1.0f, LF::kBackground);

        const auto card = p.panel.getCard();
        EXPECT_TRUE(tesk::uitest::showsInk(image, LF::kAccent, {card.getX() + 8, card.getY() + 4, 150, 18})) << "title";

        // These are card-relative tops of the section headings, each probed at 14 px from the
        // card's left edge, where the headings start.
        for (const int top : {36, 152, 252, 300, 364})
            EXPECT_TRUE(tesk::uitest::showsInk(image, LF::kPanel, {card.getX() + 14, card.getY() + top, 60, 12}))
                << "heading at " << top;

        for (int row = 0; row < 3; ++row)
            EXPECT_TRUE(tesk::uitest::showsInk(image, LF::kPanel,
                                               p.panel.getSwatch(row).getBounds().withX(card.getX() + 14).withWidth(40)))
                << "row label " << row;

        for (auto* chip : p.panel.getChips())
        {
            const auto bounds = chip->getBounds();
            // The chip's own fill is sampled 3 px in from its bottom-left corner, so chip names
            // are checked against whatever colour the chip paints.
            const auto chipBackground = image.getPixelAt(bounds.getX() + 3, bounds.getBottom() - 3);
            EXPECT_TRUE(tesk::uitest::showsInk(image, chipBackground,
                                               {bounds.getX() + 6, bounds.getY() + 24, bounds.getWidth() - 12, 16}))
                << chip->getName();
        }

        for (const auto* label : {&p.panel.getVersionLabel(), &p.panel.getUpdateLabel(), &p.panel.getDefaultLabel()})
            EXPECT_TRUE(tesk::uitest::showsInk(image, LF::kPanel, label->getBounds())) << label->getText();

        for (juce::TextButton* button :
             {&p.panel.getDarkButton(), &p.panel.getLightButton(), &p.panel.getResetButton(), &p.panel.getDoneButton(),
              &p.panel.getSupportButton(), &p.panel.getCheckButton(), &p.panel.getSetDefaultButton(),
              &p.panel.getClearDefaultButton()})
        {
            // Each button is checked against its own face colour, shrunk by 10 by 6 px so that
            // only the area around the label is probed.
            const auto face = button->findColour(juce::TextButton::buttonColourId);
            EXPECT_TRUE(tesk::uitest::showsInk(image, face, button->getBounds().reduced(10, 6))) << button->getButtonText();
        }
    }
}

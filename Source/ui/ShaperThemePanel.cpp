/*
 * Builds the themes and settings overlay and keeps its controls in step with three sources: the
 * panel's own ThemeConfig copy, the update client's snapshot, and the owner's default-state
 * callbacks. Every theme edit, whether from a preset chip, a swatch's colour picker, the mode
 * buttons or reset, writes into config and runs editStep, which resyncs the controls and reports
 * the config through onChange. A 4 Hz timer re-reads the update snapshot and the default state.
 * The colour picker lives in a call-out box on the top-level component and reports edits as change
 * messages.
 */
#include "ShaperThemePanel.h"

#include "ProductInfo.h"
#include "TeskShaperLookAndFeel.h"

#include <tesk_ui_kit/tesk_ui_kit.h>
#include <tesk_ui_update/UpdateOverlay.h>

#include <system_error>

namespace
{
using LF = TeskShaperLookAndFeel;
using shaper::theme::ensureContrast;
using shaper::theme::readableInk;
using tesk::ui::update::CheckState;

constexpr int cardWidth = 350;
constexpr int cardHeight = 500;

// On and off colours are set to the same value, so the button looks the same in either toggle
// state; the text takes that colour's readable ink.
void setButtonColour(juce::TextButton& button, juce::Colour colour)
{
    button.setColour(juce::TextButton::buttonColourId, colour);
    button.setColour(juce::TextButton::buttonOnColourId, colour);
    button.setColour(juce::TextButton::textColourOffId, readableInk(colour));
    button.setColour(juce::TextButton::textColourOnId, readableInk(colour));
}

// Skips unchanged text so the 4 Hz timer does not reset labels that already show the right status.
void setTextIfChanged(juce::Label& label, const juce::String& text)
{
    if (label.getText() != text)
        label.setText(text, juce::dontSendNotification);
}

juce::String updateStatusText(const tesk::ui::update::CheckSnapshot& snapshot)
{
    switch (snapshot.state)
    {
        case CheckState::idle: return "Not checked yet";
        case CheckState::checking: return juce::String::fromUTF8("Checking\xe2\x80\xa6");
        case CheckState::upToDate: return "Up to date";
        // An update state with no versions listed is reported as up to date, because there is no
        // version to name.
        case CheckState::updateAvailable:
            if (snapshot.versions.empty())
                return "Up to date";
            return "Version " + tesk::ui::text::fromOutside(snapshot.versions.front().version) + " is available";
        case CheckState::failed: return "Could not reach the update server";
    }
    return {};
}

// The download button is enabled only when there is a newer version and a usable link for this
// platform; download() checks the snapshot again itself.
bool offersDownload(const tesk::ui::update::CheckSnapshot& snapshot)
{
    return snapshot.state == CheckState::updateAvailable && !snapshot.versions.empty() &&
           tesk::ui::update::usableLink(tesk::ui::update::downloadUrlForThisPlatform(snapshot.versions.front()));
}

/** Muted ink on the panel: the panel's readable ink pulled toward the panel, then raised
    back to 4.5:1. */
juce::Colour mutedPanelInk(float towardPanel)
{
    return ensureContrast(readableInk(LF::kPanel).interpolatedWith(LF::kPanel, towardPanel), LF::kPanel, 4.5f);
}
} // namespace

//==============================================================================
ShaperThemePanel::PresetChip::PresetChip(const shaper::theme::ThemePreset& preset, std::function<void()> clicked)
    : low(preset.low),
      mid(preset.mid),
      high(preset.high),
      dark(preset.dark),
      name(preset.name),
      onClick(std::move(clicked))
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

ShaperThemePanel::PresetChip::~PresetChip() = default;

bool ShaperThemePanel::PresetChip::matches(const shaper::theme::ThemeConfig& config) const
{
    // Exact equality on all three accents plus the mode, so a config changed by a single picker
    // step no longer matches any chip.
    return config.low == low && config.mid == mid && config.high == high && config.dark == dark;
}

void ShaperThemePanel::PresetChip::setSelected(bool shouldBeSelected)
{
    if (selected == shouldBeSelected)
        return;
    selected = shouldBeSelected;
    repaint();
}

void ShaperThemePanel::PresetChip::mouseUp(const juce::MouseEvent& event)
{
    // Acts on release only while the pointer is still inside the chip, so dragging off cancels the
    // click.
    if (getLocalBounds().contains(event.getPosition()) && onClick)
        onClick();
}

void ShaperThemePanel::PresetChip::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    // The background depends only on the preset's dark flag and uses the same values as the dark
    // and light base backgrounds in ShaperTheme.cpp, so each chip previews its own mode whatever
    // theme is current.
    const auto background = juce::Colour(dark ? 0xff141414u : 0xffefede8u);
    g.fillAll(background);

    const int innerWidth = std::max(0, bounds.getWidth() - 12);
    // Three swatches with two 2 px gaps fill the width inside 6 px margins: a 76 px chip gives
    // innerWidth 64 and swatchWidth 20, spanning x 6 to 70.
    const int swatchWidth = (innerWidth - 4) / 3;
    const int swatchHeight = std::min(14, std::max(0, bounds.getHeight() - 10));
    const juce::Colour colours[] = {low, mid, high};

    for (int i = 0; i < 3; ++i)
    {
        // Each swatch is raised to 3:1 against the chip's own background, so it stays visible
        // whichever mode the preset uses.
        g.setColour(ensureContrast(colours[i], background, 3.0f));
        g.fillRect(bounds.getX() + 6 + i * (swatchWidth + 2), bounds.getY() + 5, swatchWidth, swatchHeight);
    }

    g.setColour(ensureContrast(readableInk(background), background, 4.5f));
    g.setFont(LF::font(9.0f, true));
    g.drawText(name,
               juce::Rectangle<int>(bounds.getX() + 6, bounds.getY() + 22, innerWidth,
                                    std::max(0, bounds.getHeight() - 26)),
               juce::Justification::bottomLeft, true);

    if (selected)
    {
        g.setColour(ensureContrast(mid, background, 3.0f));
        g.drawRect(bounds, 2);
    }
    else
    {
        g.setColour(LF::kBorder);
        g.drawRect(bounds, 1);
    }
}

//==============================================================================
ShaperThemePanel::ShaperThemePanel(const shaper::theme::ThemeConfig& initial, tesk::ui::update::UpdateClient& updateClient)
    : config(initial),
      client(updateClient)
{
    setWantsKeyboardFocus(true);

    // Each row points into this panel's config, so the pickers edit it in place. The whole-config
    // assignments in reset and applyPreset overwrite its members but keep their addresses, and the
    // class cannot be copied.
    const std::array<std::pair<const char*, juce::Colour*>, 3> rowSetup{
        {{"LOW", &config.low}, {"MID", &config.mid}, {"HIGH", &config.high}}};
    for (size_t i = 0; i < rows.size(); ++i)
    {
        rows[i].label = rowSetup[i].first;
        rows[i].target = rowSetup[i].second;
    }

    defaultLabel.setJustificationType(juce::Justification::centredLeft);
    addAndMakeVisible(defaultLabel);
    setDefaultButton.onClick = [this] { saveDefault(); };
    clearDefaultButton.onClick = [this] { clearDefault(); };
    addAndMakeVisible(setDefaultButton);
    addAndMakeVisible(clearDefaultButton);
    // This runs before the owner can set hasDefault, so the label shows the factory text until the
    // first timer tick asks again.
    syncDefaultSection();

    versionLabel.setJustificationType(juce::Justification::centredLeft);
    updateLabel.setJustificationType(juce::Justification::centredLeft);
    addAndMakeVisible(versionLabel);
    addAndMakeVisible(updateLabel);
    versionLabel.setText(juce::String("Tesk Shaper ") + shaper::product::version, juce::dontSendNotification);
    supportButton.onClick = [] { tesk::ui::links::openWebLink(shaper::product::supportPageUrl); };
    checkButton.onClick = [this] { checkForUpdates(); };
    downloadButton.onClick = [this] { download(); };
    addAndMakeVisible(supportButton);
    addAndMakeVisible(checkButton);
    addAndMakeVisible(downloadButton);
    syncUpdateSection();
    // The panel reads the update state only through snapshot() and the default state only through
    // its callbacks, so it re-reads both every 250 ms.
    startTimerHz(4);

    for (int i = 0; i < (int)rows.size(); ++i)
    {
        auto& swatch = rows[(size_t)i].swatch;
        swatch.setColour(juce::TextButton::textColourOffId, juce::Colours::transparentBlack);
        swatch.onClick = [this, i] { openPickerFor(i); };
        addAndMakeVisible(swatch);
    }

    // Each chip's lambda captures its preset by reference; the reference is to an element of the
    // function-local static vector in themePresets, which lives for the rest of the process.
    for (const auto& preset : shaper::theme::themePresets())
        addAndMakeVisible(chips.add(new PresetChip(preset, [this, &preset] { applyPreset(preset); })));

    darkButton.onClick = [this] { setDark(true); };
    lightButton.onClick = [this] { setDark(false); };
    // Reset restores a default-constructed ThemeConfig; syncButtons disables the reset button
    // whenever config already equals it.
    resetButton.onClick = [this]
    {
        config = {};
        editStep();
    };
    doneButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    for (auto* button : {&darkButton, &lightButton, &resetButton, &doneButton})
        addAndMakeVisible(button);

    syncSwatches();
    syncButtons();
}

ShaperThemePanel::~ShaperThemePanel()
{
    // The timer is stopped and the picker closed so that no call-out box is left holding this
    // panel as a change listener.
    stopTimer();
    closePicker();
}

// The chips and reset button are resynced before onChange, so they already match config when the
// owner reacts; colours from the new theme arrive later through lookAndFeelChanged.
void ShaperThemePanel::editStep()
{
    syncSwatches();
    syncButtons();

    if (onChange)
        onChange(config);

    repaint();
}

void ShaperThemePanel::applyPreset(const shaper::theme::ThemePreset& preset)
{
    config = preset.toConfig();
    editStep();
}

void ShaperThemePanel::setDark(bool dark)
{
    if (config.dark == dark)
        return;

    config.dark = dark;
    editStep();
}

void ShaperThemePanel::saveDefault()
{
    // A missing callback counts as a failure. The error text then overrides the default-state
    // message, timer ticks included, until a later save or clear succeeds.
    defaultError = onSaveDefault && onSaveDefault() ? juce::String() : juce::String("Couldn't write the default file");
    syncDefaultSection();
}

void ShaperThemePanel::clearDefault()
{
    defaultError =
        onClearDefault && onClearDefault() ? juce::String() : juce::String("Couldn't remove the default file");
    syncDefaultSection();
}

void ShaperThemePanel::checkForUpdates()
{
    try
    {
        client.recheck();
    }
    catch (const std::system_error&)
    {
        // No thread for the check: the client reports the check as failed.
    }

    syncUpdateSection();
}

void ShaperThemePanel::download()
{
    const auto snapshot = client.snapshot();

    // The snapshot is read again at click time, and the click does nothing if no version is
    // offered any more. When onDownload is set, it replaces opening the link.
    if (snapshot.state != CheckState::updateAvailable || snapshot.versions.empty())
        return;

    if (onDownload)
        onDownload();
    else if (const auto link =
                 tesk::ui::update::usableLink(tesk::ui::update::downloadUrlForThisPlatform(snapshot.versions.front())))
        tesk::ui::links::openWebLink(*link);
}

void ShaperThemePanel::openPickerFor(int row)
{
    // Only one picker exists at a time; the previous one is unhooked and dismissed before the row
    // changes.
    closePicker();
    pickerRow = row;

    const auto& swatchRow = rows[(size_t)row];
    auto selector = std::make_unique<juce::ColourSelector>(juce::ColourSelector::showColourAtTop |
                                                               juce::ColourSelector::showSliders |
                                                               juce::ColourSelector::showColourspace,
                                                           4, 7);
    selector->setName(swatchRow.label);
    selector->setCurrentColour(*swatchRow.target, juce::sendNotification);
    selector->setSize(300, 280);
    selector->addChangeListener(this);
    picker = selector.get();

    // With a parent, the call-out box takes the area in the parent's coordinates.
    auto* parent = getTopLevelComponent();
    const auto area = parent->getLocalArea(&swatchRow.swatch, swatchRow.swatch.getLocalBounds());
    callOut = &juce::CallOutBox::launchAsynchronously(std::move(selector), area, parent);
}

void ShaperThemePanel::closePicker()
{
    // picker and callOut are SafePointers and each is checked, so this works whether the box is
    // still open, was already dismissed by the user, or was never opened.
    if (auto* selector = picker.getComponent())
        selector->removeChangeListener(this);

    if (auto* box = callOut.getComponent())
        box->dismiss();

    picker = nullptr;
    callOut = nullptr;
    pickerRow = -1;
}

void ShaperThemePanel::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    auto* selector = dynamic_cast<juce::ColourSelector*>(source);

    // Messages from other broadcasters are ignored, as are messages arriving after closePicker has
    // reset the row to -1; the colour that is taken is forced fully opaque.
    if (selector == nullptr || pickerRow < 0)
        return;

    *rows[(size_t)pickerRow].target = selector->getCurrentColour().withAlpha(1.0f);
    editStep();
}

void ShaperThemePanel::syncSwatches()
{
    for (auto& row : rows)
        row.swatch.setColour(juce::TextButton::buttonColourId, *row.target);

    for (auto* chip : chips)
        chip->setSelected(chip->matches(config));
}

void ShaperThemePanel::syncButtons()
{
    setButtonColour(darkButton, config.dark ? LF::kAccent : LF::kPanel);
    setButtonColour(lightButton, config.dark ? LF::kPanel : LF::kAccent);

    for (auto* button : {&resetButton, &supportButton, &checkButton, &setDefaultButton, &clearDefaultButton})
        setButtonColour(*button, LF::kPanel);
    for (auto* button : {&doneButton, &downloadButton})
        setButtonColour(*button, LF::kAccent);

    versionLabel.setColour(juce::Label::textColourId, ensureContrast(readableInk(LF::kPanel), LF::kPanel, 4.5f));
    updateLabel.setColour(juce::Label::textColourId, mutedPanelInk(0.3f));
    defaultLabel.setColour(juce::Label::textColourId, mutedPanelInk(0.3f));

    resetButton.setEnabled(!config.isDefault());
}

void ShaperThemePanel::syncDefaultSection()
{
    const bool has = hasDefault && hasDefault();
    // An error from the last save or clear takes precedence; otherwise the text follows
    // hasDefault, which counts as false while it is unset.
    const auto text = defaultError.isNotEmpty() ? defaultError
                      : has                     ? juce::String("New instances load your saved default")
                                                : juce::String("New instances use the factory setup");
    setTextIfChanged(defaultLabel, text);
    clearDefaultButton.setEnabled(has);
}

void ShaperThemePanel::syncUpdateSection()
{
    const auto snapshot = client.snapshot();
    setTextIfChanged(updateLabel, updateStatusText(snapshot));
    checkButton.setEnabled(snapshot.state != CheckState::checking);
    downloadButton.setEnabled(offersDownload(snapshot));
}

void ShaperThemePanel::timerCallback()
{
    syncUpdateSection();
    syncDefaultSection();
}

bool ShaperThemePanel::keyPressed(const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;

    if (onClose)
        onClose();
    return true;
}

void ShaperThemePanel::mouseDown(const juce::MouseEvent& event)
{
    // A click on the dimmed backdrop outside the card closes the panel; a click inside the card
    // that reaches the panel itself is ignored.
    if (!card.contains(event.getPosition()) && onClose)
        onClose();
}

void ShaperThemePanel::lookAndFeelChanged()
{
    syncButtons();
    repaint();
}

void ShaperThemePanel::resized()
{
    const auto bounds = getLocalBounds();
    // The card is centred at a fixed 350 by 500: in an 800 by 600 panel it sits at (225, 50). A
    // smaller panel gives negative offsets and clips the card.
    card = {bounds.getX() + (bounds.getWidth() - cardWidth) / 2, bounds.getY() + (bounds.getHeight() - cardHeight) / 2,
            cardWidth, cardHeight};
    const int cx = card.getX();
    const int cy = card.getY();

    // Chips are laid out four per row on an 82 px by 50 px pitch, so chip 5 lands in column 1, row
    // 1, at (cx + 96, cy + 98).
    for (int i = 0; i < chips.size(); ++i)
        chips[i]->setBounds(cx + 14 + (i % 4) * 82, cy + 48 + (i / 4) * 50, 76, 44);

    const int swatchTops[] = {167, 193, 219};
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].swatch.setBounds(cx + cardWidth - 146, cy + swatchTops[i], 132, 20);

    darkButton.setBounds(cx + 14, cy + 266, 158, 22);
    lightButton.setBounds(cx + 178, cy + 266, 158, 22);
    defaultLabel.setBounds(cx + 14, cy + 312, 322, 16);
    setDefaultButton.setBounds(cx + 14, cy + 330, 158, 22);
    clearDefaultButton.setBounds(cx + 178, cy + 330, 158, 22);
    versionLabel.setBounds(cx + 14, cy + 376, 322, 16);
    updateLabel.setBounds(cx + 14, cy + 392, 322, 16);
    supportButton.setBounds(cx + 14, cy + 410, 103, 22);
    checkButton.setBounds(cx + 123, cy + 410, 103, 22);
    downloadButton.setBounds(cx + 232, cy + 410, 103, 22);
    resetButton.setBounds(cx + 14, cy + 444, 158, 28);
    doneButton.setBounds(cx + 178, cy + 444, 158, 28);
}

void ShaperThemePanel::paint(juce::Graphics& g)
{
    // The backdrop is the background at 72% opacity, then a border-coloured block offset by 4 px
    // is drawn as the card's shadow, then the card itself.
    g.fillAll(LF::kBackground.withAlpha(0.72f));

    const int cx = card.getX();
    const int cy = card.getY();
    g.setColour(LF::kBorder);
    g.fillRect(card.translated(4, 4));
    g.setColour(LF::kPanel);
    g.fillRect(card);
    g.setColour(LF::kBorder);
    g.drawRect(card, 2);

    g.setColour(LF::kAccent);
    g.fillRect(cx, cy, cardWidth, 26);
    g.setColour(readableInk(LF::kAccent));
    g.setFont(LF::font(13.0f, true));
    g.drawText("THEMES / SETTINGS", juce::Rectangle<int>(cx + 8, cy, 334, 26), juce::Justification::centredLeft, false);

    // Heading tops are relative to the card and sit just above the sections laid out in resized:
    // PRESETS at 36 over chips from 48, BAND COLOURS at 152 over swatches from 167.
    const std::pair<const char*, int> headings[] = {
        {"PRESETS", 36}, {"BAND COLOURS", 152}, {"MODE", 252}, {"DEFAULT STATE", 300}, {"ABOUT", 364}};
    g.setColour(mutedPanelInk(0.35f));
    g.setFont(LF::font(7.0f, true));
    for (const auto& [text, top] : headings)
        g.drawText(text, juce::Rectangle<int>(cx + 14, cy + top, 120, 12), juce::Justification::centredLeft, false);

    g.setFont(LF::font(10.0f, true));
    for (const auto& row : rows)
    {
        const auto swatch = row.swatch.getBounds();
        g.setColour(ensureContrast(readableInk(LF::kPanel), LF::kPanel, 4.5f));
        // Each label fills the space left of its swatch less 8 px: with the swatch at cx + 204,
        // the label is 182 px wide.
        g.drawText(row.label, juce::Rectangle<int>(cx + 14, swatch.getY(), swatch.getX() - cx - 22, swatch.getHeight()),
                   juce::Justification::centredLeft, false);
        g.setColour(LF::kBorder);
        g.drawRect(swatch.expanded(1), 1);
    }
}

/*
 * Lays out and paints the editor's top bar. The wordmark and title sit at the left, with a
 * subtitle and the edited band's label beneath them. The preset bar sits roughly centred,
 * INITIALIZE to its right, and undo, redo and settings icons at the right edge. setBand recolours
 * the mark, title, label and preset palette from one contrast-adjusted band colour. paint and
 * resized share markBoxIn, columnBX and rowsTop, so the painted divider and subtitle line up with
 * the label that resized places.
 */
#include "ShaperHeaderBar.h"

#include "ShaperTheme.h"
#include "TeskShaperLookAndFeel.h"

#include <tesk_ui_kit/tesk_ui_kit.h>

#include <algorithm>
#include <cmath>

namespace
{
using LF = TeskShaperLookAndFeel;

// The maker's wordmark, drawn in the view box 12 87 583 206: capitals standing on the
// baseline y = 253.4, 156.7 units tall.
constexpr const char* wordmarkSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="12 87 583 206">)"
    R"(<path fill="currentColor" d="M12 96.7H142V131H94V253.4H60V131H12Z"/>)"
    R"(<path fill="currentColor" d="M163 96.7H293V131H197V158H280V192H197V219.4H293V253.4H163Z"/>)"
    R"(<path fill="currentColor" d="M314 96.7H444V131H348V158H444V253.4H314V219.4H410V192H314Z"/>)"
    R"(<path fill="currentColor" d="M465 96.7H499V253.4H465Z"/>)"
    R"(<path fill="currentColor" d="M499 158L551 96.7H595L533 170L595 253.4H551L499 186Z"/>)"
    R"(</svg>)";

// These match the view box and reference height in the wordmark's comment; the view box size
// stands in as the mark's bounds when no drawable could be made.
constexpr float markViewBoxWidth = 583.0f;
constexpr float markViewBoxY = 87.0f;
constexpr float markViewBoxHeight = 206.0f;
constexpr float markBaselineY = 253.4f;
constexpr float markReferenceHeight = 156.7f;
constexpr float titleHeight = 28.0f;

const juce::String title{"SHAPER"};
const juce::String subtitle{"3-band volume shaper"};

juce::Font titleFont()
{
    return tesk::ui::fonts::title(titleHeight);
}

juce::Font subtitleFont()
{
    return LF::font(11.0f, false);
}

float titleCapHeight()
{
    // Measured once per process from the outline of a capital "H", so the mark's scale follows the
    // title font's real cap height.
    static const float capHeight = []
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(titleFont(), "H", 0.0f, 0.0f);
        juce::Path outline;
        glyphs.createPath(outline);
        return outline.getBounds().getHeight();
    }();
    return capHeight;
}

const char* upperName(Band band)
{
    switch (band)
    {
        // No default case; any value not listed falls through to "MID".
        case Band::Low: return "LOW";
        case Band::High: return "HIGH";
        case Band::Mid: break;
    }
    return "MID";
}

/** A button of `width` x `height` centred horizontally in the slot [slotX, slotX + slotWidth). */
juce::Rectangle<int> centredInSlot(int slotX, int slotWidth, int width, int height, int parentHeight)
{
    // A 28 x 22 button in a 28 px slot at x = 100, in a 40 px bar, lands at (100, 9).
    return {slotX + (slotWidth - width) / 2, (parentHeight - height) / 2, width, height};
}
} // namespace

ShaperHeaderBar::ShaperHeaderBar(tesk::db::PresetLibrary& library, tesk::ui::presets::PresetHost& host)
    : undoButton("Undo", shaper::lucide::Icon::undo),
      redoButton("Redo", shaper::lucide::Icon::redo),
      settingsButton("Settings", shaper::lucide::Icon::settings),
      presetBar(library, host, tesk::ui::presets::PresetBarCopy{"PRESETS"}),
      initialiseButton("INITIALIZE")
{
    for (auto* button : {&undoButton, &redoButton, &settingsButton})
        button->setGhost(true);

    settingsButton.onClick = [this]
    {
        if (onSettings)
            onSettings();
    };
    addAndMakeVisible(settingsButton);
    addAndMakeVisible(presetBar);

    initialiseButton.onClick = [this]
    {
        if (onInitialise)
            onInitialise();
    };
    addAndMakeVisible(initialiseButton);

    undoButton.onClick = [this]
    {
        if (onUndo)
            onUndo();
    };
    redoButton.onClick = [this]
    {
        if (onRedo)
            onRedo();
    };
    addAndMakeVisible(undoButton);
    addAndMakeVisible(redoButton);

    editingLabel.setJustificationType(juce::Justification::centredLeft);
    editingLabel.setBorderSize({});
    editingLabel.setColour(juce::Label::textColourId, bandInk);
    addAndMakeVisible(editingLabel);

    applyTheme();
}

ShaperHeaderBar::~ShaperHeaderBar() = default;

void ShaperHeaderBar::applyTheme()
{
    // Cast to one pointer type so the braced list deduces a single element type for icon and text
    // buttons.
    for (juce::Button* button : {(juce::Button*)&settingsButton, (juce::Button*)&undoButton,
                                 (juce::Button*)&redoButton, (juce::Button*)&initialiseButton})
    {
        button->setColour(juce::TextButton::buttonColourId, LF::kPopout);
        button->setColour(juce::TextButton::textColourOffId, LF::kPopoutInk);
    }

    pushPresetBarPalette();
    repaint();
}

void ShaperHeaderBar::pushPresetBarPalette()
{
    presetBar.setPalette({LF::kCanvasBg, bandInk, bandInk, bandInk, LF::kTextMuted});
}

void ShaperHeaderBar::setBand(Band band, juce::Colour accent)
{
    editingLabel.setText(juce::String("EDITING: ") + upperName(band), juce::dontSendNotification);
    // Raised to 4.5:1 contrast against the bar background; the mark, title, label and preset bar
    // all draw in this ink.
    bandInk = shaper::theme::ensureContrast(accent, LF::kBackground, 4.5f);
    // The colour is built into the drawable, so the mark is rebuilt on every band change.
    makeMark();
    editingLabel.setColour(juce::Label::textColourId, bandInk);
    pushPresetBarPalette();
    repaint();
}

void ShaperHeaderBar::setUndoState(bool canUndo, bool canRedo)
{
    undoButton.setEnabled(canUndo);
    redoButton.setEnabled(canRedo);
}

void ShaperHeaderBar::tick()
{
    presetBar.tick();
}

void ShaperHeaderBar::makeMark()
{
    // May leave mark null; markBoxIn and markBaseline then fall back to the view-box numbers.
    mark = tesk::ui::icons::make(wordmarkSvg, bandInk);
}

juce::Rectangle<int> ShaperHeaderBar::markBoxIn(juce::Rectangle<int> area)
{
    // Built lazily, so layout or painting before the first setBand still has a mark to measure.
    if (mark == nullptr)
        makeMark();

    const auto bounds = mark != nullptr ? mark->getDrawableBounds()
                                        : juce::Rectangle<float>(markViewBoxWidth, markViewBoxHeight);
    // The mark's 156.7-unit reference height is drawn at cap height / 0.7: with a 20 px cap that
    // is 28.6 px, a scale of about 0.18, making a 583-unit-wide mark about 106 px wide.
    const auto scale = titleCapHeight() / 0.7f / markReferenceHeight;
    const auto width = (int)std::lround(scale * bounds.getWidth());
    const auto height = (int)std::lround(scale * bounds.getHeight());
    // Left-aligned in the area and centred vertically.
    return {area.getX(), area.getY() + (area.getHeight() - height) / 2, width, height};
}

float ShaperHeaderBar::markBaseline(juce::Rectangle<int> markBox) const
{
    if (mark == nullptr)
        return (float)markBox.getY() + (float)markBox.getHeight() / markViewBoxHeight * (markBaselineY - markViewBoxY);

    const auto bounds = mark->getDrawableBounds();
    const auto scale = bounds.getHeight() > 0.0f ? (float)markBox.getHeight() / bounds.getHeight() : 1.0f;
    // With a drawable, the baseline's offset from its top is scaled by the box height it was
    // fitted to.
    return (float)markBox.getY() + (markBaselineY - bounds.getY()) * scale;
}

int ShaperHeaderBar::columnBX()
{
    // The second column starts after the mark, the title's width and 28 px of spacing; not const,
    // because markBoxIn may build the mark.
    return markBoxIn(getLocalBounds()).getWidth() + (int)std::ceil(titleFont().getStringWidthFloat(title)) + 28;
}

int ShaperHeaderBar::rowsTop() const
{
    // The two 16 px rows form a 32 px block centred vertically, starting at 0 when the bar is
    // shorter.
    return std::max(0, (getHeight() - 32) / 2);
}

void ShaperHeaderBar::paint(juce::Graphics& g)
{
    const auto markBox = markBoxIn(getLocalBounds());

    if (mark != nullptr)
        mark->drawWithin(g, markBox.toFloat(),
                         juce::RectanglePlacement(juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid), 1.0f);

    juce::GlyphArrangement titleGlyphs;
    // The title starts 8 px right of the mark, on the mark's baseline, so their capitals share one
    // line.
    titleGlyphs.addLineOfText(titleFont(), title, (float)markBox.getRight() + 8.0f, markBaseline(markBox));
    g.setColour(bandInk);
    titleGlyphs.draw(g);

    const auto columnX = columnBX();
    const auto top = rowsTop();
    g.setColour(LF::kPanelBorder);
    // A 1 px divider, 28 px tall, 10 px left of the second column.
    g.fillRect(columnX - 10, top + 2, 1, 28);

    // The subtitle takes the top row; resized puts the band label in the row 16 px below.
    const auto row = std::min(getHeight(), top);
    g.setColour(LF::kTextMuted);
    g.setFont(subtitleFont());
    g.drawText(subtitle, juce::Rectangle<int>(columnX, row, std::max(0, getWidth() - columnX), std::min(16, getHeight() - row)),
               juce::Justification::centredLeft, false);
}

void ShaperHeaderBar::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    int left = 0;
    int right = width;
    // Never negative, so each reservation below shrinks to zero when the bar runs out of room.
    const auto freeWidth = [&] { return std::max(0, right - left); };

    const auto takeIconSlot = [&](shaper::IconButton& button)
    {
        const int slot = std::min(28, freeWidth());
        right -= slot;
        button.setBounds(centredInSlot(right, slot, 28, 22, height));
    };

    // Taken from the right: settings, a 10 px gap, redo, a 4 px gap, undo.
    takeIconSlot(settingsButton);
    right -= std::min(10, freeWidth());
    takeIconSlot(redoButton);
    right -= std::min(4, freeWidth());
    takeIconSlot(undoButton);

    left += std::min(columnBX(), freeWidth());
    const int subtitleX = left;
    // The label gets the subtitle's x and width, so it sits directly beneath it.
    const int subtitleWidth = std::min((int)std::ceil(subtitleFont().getStringWidthFloat(subtitle)) + 4, freeWidth());
    left += subtitleWidth;
    const int labelY = std::min(height, rowsTop() + 16);
    editingLabel.setBounds(subtitleX, labelY, subtitleWidth, std::min(16, height - labelY));

    // Room for INITIALIZE and its spacing, right of the bar.
    right -= std::min(104, freeWidth());

    // The preset bar gets up to 424 px of slot and is drawn 24 px narrower.
    const int slot = std::min(424, freeWidth());
    const int barWidth = std::max(0, slot - 24);
    const int barHeight = std::min(26, height);
    const int centred = (width - barWidth) / 2;
    const int lowest = left + 12;
    const int highest = right - slot + 12;
    // Centred in the whole bar when it fits: width 1200 gives right = 998, so the allowed x runs
    // from left + 12 to 586, and a centred x of 400 stands; otherwise it is pushed right of the
    // left column first.
    const int barX = centred < lowest ? lowest : std::min(centred, highest);
    presetBar.setBounds(barX, (height - barHeight) / 2, barWidth, barHeight);

    // INITIALIZE sits 10 px after the preset bar; with its 84 px width that fits in the 104 px
    // reserved above.
    initialiseButton.setBounds(presetBar.getRight() + 10, (height - 22) / 2, 84, 22);
}

/*
 * Lays out one chip per tag count of the browser's results, and keeps buttons only for the chips
 * near the viewport's visible area. rebuild copies the model's tag counts into entries and
 * measures only widths it has not cached. placeChips wraps the chips into lines, and layoutFor
 * sizes the component to them. showVisibleChips then gives the chips in view buttons taken from
 * the old visible stretch, from the spare pool or newly made. A font change empties the width
 * cache and forces the chips to be placed again.
 */
#include "PresetChipFlow.h"

#include "PresetBrowser.h"
#include "PresetTexts.h"

#include <algorithm>

namespace tesk::ui::presets
{
namespace
{
constexpr int kFlowChipHeight = 20;
constexpr int kFlowChipGap = 6;
constexpr int kFlowLinePitch = 26;
constexpr float kFlowTintAlpha = 0.28f;
/** Past this many remembered widths the memory starts again from the current chips. */
constexpr size_t kRememberedWidthsLimit = 50000;

std::string widthKey(const std::string& tag, std::int64_t count)
{
    // A tag never holds a zero byte, so tag and count cannot run into each other.
    auto key = tag;
    // Example: tag "bass" with count 12 gives the key "bass", then a zero byte, then "12".
    key.push_back('\0');
    key += std::to_string(count);
    return key;
}
} // namespace

PresetChipFlow::PresetChipFlow(PresetBrowser& browser) : owner(browser)
{
    chipLookAndFeel.fontProvider = [this](float height, bool bold) { return owner.font(height, bold); };
}

PresetChipFlow::~PresetChipFlow()
{
    deleteButtons();
}

void PresetChipFlow::deleteButtons()
{
    for (auto* buttons : {&chips, &spare})
    {
        for (auto& button : *buttons)
            button->setLookAndFeel(nullptr);

        buttons->clear();
    }
}

juce::String PresetChipFlow::textOf(const Chip& chip)
{
    return PresetTexts::tag(chip.tag) + "  " + juce::String(chip.count);
}

int PresetChipFlow::widthOf(const Chip& chip)
{
    auto key = widthKey(chip.tag, chip.count);

    if (const auto known = widths.find(key); known != widths.end())
        return known->second;

    const auto width = chipLookAndFeel.widthFor(textOf(chip));
    widths.emplace(std::move(key), width);
    return width;
}

void PresetChipFlow::remeasureIfFontChanged()
{
    const auto font = chipLookAndFeel.chipFont();

    if (font == measuredFont)
        return;

    measuredFont = font;
    widths.clear();

    // Every entry is measured again against the emptied cache. placedWidth -1 then makes the next
    // layoutFor place the chips again, even at the same width.
    for (auto& chip : entries)
        chip.width = widthOf(chip);

    placedWidth = -1;
}

void PresetChipFlow::rebuild()
{
    remeasureIfFontChanged();

    // The cache only grows, so past the limit it is emptied. Only chips whose tag or count changed
    // below fill it again.
    if (widths.size() > kRememberedWidthsLimit)
        widths.clear();

    const auto& counts = owner.model.tagCounts;
    entries.resize(counts.size());

    for (size_t i = 0; i < counts.size(); ++i)
    {
        auto& chip = entries[i];

        // An entry that already holds the same tag and count keeps its measured width. Width 0
        // marks an entry not yet measured, such as a slot just added by resize.
        if (chip.tag == counts[i].tag && chip.count == counts[i].count && chip.width > 0)
            continue;

        chip.tag = counts[i].tag;
        chip.count = counts[i].count;
        chip.width = widthOf(chip);
    }

    placedWidth = -1;
    layoutFor(getWidth());
}

void PresetChipFlow::repushColours()
{
    remeasureIfFontChanged();

    // A font change above leaves placedWidth at -1. Laying out first hands out buttons for the new
    // placement before they are coloured.
    if (placedWidth < 0)
        layoutFor(getWidth());

    for (size_t i = 0; i < chips.size(); ++i)
        colourChip(*chips[i], entries[(size_t)firstShown + i]);
}

void PresetChipFlow::colourChip(juce::TextButton& button, const Chip& chip)
{
    using Ids = PresetBrowser::ColourIds;

    const auto active = owner.isTagActive(chip.tag);
    PresetBrowser::ChipColours colours;

    if (const auto tagColour = owner.tagColour(chip.tag))
    {
        // An active chip is filled with the tag colour itself, with ink that reads on it. An
        // inactive chip only tints the raised panel colour at kFlowTintAlpha, and passes the tag
        // colour as its second colour.
        if (active)
        {
            const auto ink = tesk::ui::readableInk(*tagColour);
            colours = {*tagColour, ink.withAlpha(0.5f), ink};
        }
        else
        {
            const auto fill = owner.col(Ids::panelRaised).overlaidWith(tagColour->withAlpha(kFlowTintAlpha));
            colours = {fill, *tagColour, tesk::ui::ensureContrast(owner.col(Ids::textBody), fill, 4.5f)};
        }
    }
    else
    {
        colours = owner.plainChipColours(active);
    }

    PresetBrowser::setChipColours(button, colours);
    button.setColour(juce::TextButton::textColourOnId, colours.text);
    button.repaint();
}

void PresetChipFlow::placeChips(int width)
{
    auto x = 0;
    auto y = 0;

    for (auto& chip : entries)
    {
        // A chip wider than the flow is clipped to the flow's width.
        const auto chipWidth = std::min(chip.width, width);

        // A line breaks only when it already holds a chip, so an over-wide chip still starts its
        // own line. Example: at width 100 with three 40 px chips, x runs 0, 46, 92. The third chip
        // would end at 132, so it wraps to y 26, and placedHeight becomes 46.
        if (x > 0 && x + chipWidth > width)
        {
            y += kFlowLinePitch;
            x = 0;
        }

        chip.bounds = {x, y, chipWidth, kFlowChipHeight};
        x += chipWidth + kFlowChipGap;
    }

    placedWidth = width;
    placedHeight = entries.empty() ? 0 : y + kFlowChipHeight;
}

int PresetChipFlow::layoutFor(int width)
{
    if (width != placedWidth)
        placeChips(width);

    const auto height = placedHeight;

    // The component stays at least 1 x 1 even with no chips or a zero width, while the returned
    // height stays the chips' own, 0 without chips.
    if (height != getHeight() || width != getWidth())
        setSize(std::max(width, 1), std::max(height, 1));

    showVisibleChips();
    return height;
}

void PresetChipFlow::resized()
{
    layoutFor(getWidth());
}

void PresetChipFlow::moved()
{
    showVisibleChips();
}

void PresetChipFlow::parentSizeChanged()
{
    showVisibleChips();
}

juce::Rectangle<int> PresetChipFlow::visibleArea() const
{
    if (auto* parent = getParentComponent())
        return getLocalArea(parent, parent->getLocalBounds());

    return getLocalBounds();
}

void PresetChipFlow::showVisibleChips()
{
    // A line more on each side, so a small scroll finds its chips ready.
    const auto area = visibleArea().expanded(0, kFlowLinePitch);

    // The chips run down the flow line by line, so those in view are one stretch.
    const auto begin =
        std::partition_point(entries.begin(), entries.end(),
                             [&area](const Chip& chip) { return chip.bounds.getBottom() <= area.getY(); });
    const auto end = std::partition_point(
        begin, entries.end(), [&area](const Chip& chip) { return chip.bounds.getY() < area.getBottom(); });
    // Example: with the viewport showing y 100 to 200, the area widens to 74 to 226. That picks
    // the chip lines at y 78 through 208, since the line at 52 ends at 72 and the line at 234
    // starts below 226.
    const auto first = (int)(begin - entries.begin());
    const auto last = (int)(end - entries.begin());

    std::vector<std::unique_ptr<juce::TextButton>> shown;
    shown.reserve((size_t)(last - first));

    for (auto index = first; index < last; ++index)
    {
        // A chip that already had a button in the old stretch keeps that button, which is moved
        // rather than rebuilt. The other chips take a spare or new button.
        const auto previous = index - firstShown;
        const auto hadButton =
            previous >= 0 && previous < (int)chips.size() && chips[(size_t)previous] != nullptr;
        shown.push_back(hadButton ? std::move(chips[(size_t)previous]) : takeButton());
        showChip(*shown.back(), entries[(size_t)index]);
    }

    // The buttons moved out above leave null slots. Every button still held belongs to a chip no
    // longer in view, so it is hidden and goes to spare.
    for (auto& unused : chips)
    {
        if (unused == nullptr)
            continue;

        unused->setVisible(false);
        spare.push_back(std::move(unused));
    }

    chips = std::move(shown);
    firstShown = first;
}

void PresetChipFlow::showChip(juce::TextButton& button, const Chip& chip)
{
    button.setButtonText(textOf(chip));
    colourChip(button, chip);
    button.setBounds(chip.bounds);
    button.setVisible(true);
}

std::unique_ptr<juce::TextButton> PresetChipFlow::takeButton()
{
    if (!spare.empty())
    {
        auto button = std::move(spare.back());
        spare.pop_back();
        return button;
    }

    auto button = std::make_unique<juce::TextButton>();
    button->setLookAndFeel(&chipLookAndFeel);
    button->setMouseCursor(juce::MouseCursor::PointingHandCursor);
    button->setClickingTogglesState(false);
    // The lambda holds the button by reference. Its address stays fixed as it moves between chips,
    // spare and shown, because only the unique_ptr moves.
    button->onClick = [this, &clicked = *button] { chipClicked(clicked); };
    addChildComponent(*button);
    return button;
}

void PresetChipFlow::chipClicked(const juce::TextButton& button)
{
    // The clicked button is found by its address among the shown buttons. Its offset plus
    // firstShown gives the entry.
    const auto shown = std::find_if(chips.begin(), chips.end(),
                                    [&button](const auto& chip) { return chip.get() == &button; });

    if (shown == chips.end())
        return;

    // The refresh this starts hands the buttons to other chips: the tag goes by value.
    auto tag = entries[(size_t)firstShown + (size_t)(shown - chips.begin())].tag;
    owner.toggleTagFilter(std::move(tag));
}

juce::String PresetChipFlow::chipText(int index) const
{
    return textOf(entries.at((size_t)index));
}

juce::Rectangle<int> PresetChipFlow::chipBounds(int index) const
{
    return entries.at((size_t)index).bounds;
}

juce::TextButton* PresetChipFlow::buttonFor(int index) const
{
    const auto shown = index - firstShown;
    return shown >= 0 && shown < (int)chips.size() ? chips[(size_t)shown].get() : nullptr;
}
} // namespace tesk::ui::presets

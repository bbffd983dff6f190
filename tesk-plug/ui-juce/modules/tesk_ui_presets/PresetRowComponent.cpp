/*
 * Draws one row of the preset list: the name and author on the left, a FACTORY badge for factory
 * presets, and the preset's tag chips on the right. update takes the row data and the selection
 * flag, remakes the chip buttons only when the tags change, then recolours and lays them out. A
 * chip click toggles its tag in the browser's filter. Pressing the row selects it in the list, and
 * a double click loads it.
 */
#include "PresetRowComponent.h"

#include "PresetBrowser.h"
#include "PresetTexts.h"

#include <algorithm>

namespace tesk::ui::presets
{
namespace
{
constexpr int kRowTextLeft = 12;
constexpr int kRowRightMargin = 12;
constexpr int kRowChipHeight = 20;
constexpr int kRowChipGap = 6;
constexpr int kRowVerticalInset = 6;
constexpr int kBadgeHeight = 16;
constexpr int kBadgeGap = 8;
const char* const kFactoryBadge = "FACTORY";
} // namespace

PresetRowComponent::PresetRowComponent(PresetBrowser& browser) : owner(browser)
{
    setInterceptsMouseClicks(true, true);
}

PresetRowComponent::~PresetRowComponent()
{
    deleteChips();
}

void PresetRowComponent::deleteChips()
{
    for (auto& chip : chips)
        chip->setLookAndFeel(nullptr);

    chips.clear();
}

void PresetRowComponent::update(int index, const tesk::db::PresetRow& newRow, bool isSelected)
{
    rowIndex = index;
    selected = isSelected;

    // Chip buttons are remade only when the tag list differs or the chip count is out of step with
    // it. Otherwise the existing buttons are kept and only recoloured.
    const auto sameTags = newRow.tags == row.tags;
    row = newRow;

    if (!sameTags || chips.size() != row.tags.size())
        rebuildChips();

    recolourChips();
    layoutChips();
    repaint();
}

void PresetRowComponent::rebuildChips()
{
    deleteChips();

    for (const auto& tag : row.tags)
    {
        const auto text = PresetTexts::tag(tag);
        auto chip = std::make_unique<juce::TextButton>(text);
        chip->setLookAndFeel(&owner.chipLookAndFeel);
        chip->setMouseCursor(juce::MouseCursor::PointingHandCursor);
        chip->setTooltip("Filter by " + text);
        // The refresh this starts may remake this very chip: the tag goes by value.
        chip->onClick = [&browser = owner, tag] { browser.toggleTagFilter(tag); };
        addAndMakeVisible(*chip);
        chips.push_back(std::move(chip));
    }
}

void PresetRowComponent::recolourChips()
{
    for (size_t i = 0; i < chips.size(); ++i)
    {
        const auto& tag = row.tags[i];
        const auto active = owner.isTagActive(tag);
        PresetBrowser::ChipColours colours;

        if (const auto tagColour = owner.tagColour(tag))
        {
            const auto ink = tesk::ui::readableInk(*tagColour);
            // A row chip is filled with its tag colour whether it is active or not. Only the
            // second colour changes: full ink when active, 35% ink otherwise.
            colours = {*tagColour, active ? ink : ink.withAlpha(0.35f), ink};
        }
        else
        {
            colours = owner.plainChipColours(active);
        }

        PresetBrowser::setChipColours(*chips[i], colours);
    }
}

void PresetRowComponent::layoutChips()
{
    // Chips are placed right to left and may take at most half the width inside the margins.
    // Example: at width 400, half is 188 and margin is 388. A chip is hidden if its left edge
    // would fall more than 188 px left of 388.
    const auto half = std::max(0, getWidth() - 2 * kRowRightMargin) / 2;
    const auto margin = getWidth() - kRowRightMargin;
    auto right = margin;

    for (auto chip = chips.rbegin(); chip != chips.rend(); ++chip)
    {
        const auto width = owner.chipLookAndFeel.widthFor((*chip)->getButtonText());

        // A chip that does not fit is skipped without moving right, so a narrower chip further
        // left can still use the space.
        if (margin - (right - width) > half)
        {
            (*chip)->setVisible(false);
            continue;
        }

        (*chip)->setBounds(right - width, (getHeight() - kRowChipHeight) / 2, width, kRowChipHeight);
        (*chip)->setVisible(true);
        right -= width + kRowChipGap;
    }
}

void PresetRowComponent::resized()
{
    layoutChips();
}

void PresetRowComponent::mouseDown(const juce::MouseEvent&)
{
    owner.list.selectRow(rowIndex, false, true);
}

void PresetRowComponent::mouseDoubleClick(const juce::MouseEvent&)
{
    const auto count = (int)owner.model.rows.size();
    // rowIndex is clamped into the current rows before loadSelected runs. Empty results leave
    // nothing selected.
    owner.model.selected = count == 0 ? -1 : std::clamp(rowIndex, 0, count - 1);
    owner.loadSelected();
}

void PresetRowComponent::paint(juce::Graphics& g)
{
    using Ids = PresetBrowser::ColourIds;
    const auto background = owner.col(selected ? Ids::selection : Ids::panelRaised);
    const auto selectedInk = tesk::ui::readableInk(background);
    const auto nameColour =
        selected ? selectedInk : tesk::ui::ensureContrast(owner.col(Ids::textPrimary), background, 4.5f);
    const auto secondaryColour = selected
                                     ? selectedInk.withAlpha(0.8f)
                                     : tesk::ui::ensureContrast(owner.col(Ids::textMuted), background, 4.5f);

    auto textRight = getWidth() - kRowRightMargin;
    // The text stops at the leftmost visible chip, so hidden chips give their space to the name.
    for (const auto& chip : chips)
        if (chip->isVisible())
            textRight = std::min(textRight, chip->getX());

    auto textWidth = std::max(0, textRight - 22);
    const auto contentHeight = std::max(0, getHeight() - 2 * kRowVerticalInset);

    if (row.isFactory)
    {
        const auto badgeFont = owner.font(10.5f, true);
        const auto natural = ceilTextWidth(badgeFont, kFactoryBadge) + 10;
        // When the badge's natural width does not fit, its slot shrinks but the badge keeps its
        // natural width, centred on the slot. Example: with natural 60 and textWidth 40, the slot
        // is 40, textWidth drops to 0 and the badge spans x 2 to 62.
        const auto badgeWidth = std::min(textWidth, natural);
        textWidth -= badgeWidth;

        const juce::Rectangle<int> badge(kRowTextLeft + textWidth + (badgeWidth - natural) / 2,
                                         (contentHeight - kBadgeHeight) / 2 + kRowVerticalInset, natural,
                                         kBadgeHeight);
        g.setColour(secondaryColour);
        g.drawRect(badge, 1);
        g.setFont(badgeFont);
        g.drawText(kFactoryBadge, badge, juce::Justification::centred, false);

        textWidth -= std::min(textWidth, kBadgeGap);
    }

    // The name takes just over the top half. Example: height 48 leaves content 36, so the name
    // gets 20 px and the author the 16 px below it.
    const auto nameHeight = std::min(contentHeight, contentHeight / 2 + 2);
    g.setColour(nameColour);
    g.setFont(owner.font(15.0f, true));
    g.drawText(PresetTexts::name(row.name), kRowTextLeft, kRowVerticalInset, textWidth, nameHeight,
               juce::Justification::centredLeft, true);

    g.setColour(secondaryColour);
    g.setFont(owner.font(12.0f, false));
    g.drawText(PresetTexts::author(row.author), kRowTextLeft, kRowVerticalInset + nameHeight, textWidth,
               contentHeight - nameHeight, juce::Justification::centredLeft, true);
}
} // namespace tesk::ui::presets

#include "PresetChipFlow.h"

#include "PresetBrowser.h"

#include <algorithm>

namespace tesk::ui::presets
{
namespace
{
constexpr int kFlowChipHeight = 20;
constexpr int kFlowChipGap = 6;
constexpr int kFlowLinePitch = 26;
constexpr float kFlowTintAlpha = 0.28f;
} // namespace

PresetChipFlow::PresetChipFlow(PresetBrowser& browser) : owner(browser)
{
    chipLookAndFeel.fontProvider = [this](float height, bool bold) { return owner.font(height, bold); };
}

PresetChipFlow::~PresetChipFlow()
{
    deleteChips();
}

void PresetChipFlow::deleteChips()
{
    for (auto& chip : chips)
        chip->setLookAndFeel(nullptr);

    chips.clear();
}

void PresetChipFlow::rebuild()
{
    const auto& counts = owner.model.tagCounts;
    const auto sameTags =
        std::equal(counts.begin(), counts.end(), tags.begin(), tags.end(),
                   [](const tesk::db::TagCount& count, const std::string& tag) { return count.tag == tag; });

    if (!sameTags)
    {
        deleteChips();
        tags.clear();

        for (const auto& count : counts)
        {
            tags.push_back(count.tag);
            auto chip = std::make_unique<juce::TextButton>();
            chip->setLookAndFeel(&chipLookAndFeel);
            chip->setMouseCursor(juce::MouseCursor::PointingHandCursor);
            chip->setClickingTogglesState(false);
            // The refresh this starts usually remakes every chip, this one included.
            chip->onClick = [&browser = owner, tag = count.tag] { browser.toggleTagFilter(tag); };
            addAndMakeVisible(*chip);
            chips.push_back(std::move(chip));
        }
    }

    for (size_t i = 0; i < chips.size(); ++i)
        chips[i]->setButtonText(tesk::ui::text::fromOutside(counts[i].tag) + "  " + juce::String(counts[i].count));

    repushColours();
    layoutFor(getWidth());
}

void PresetChipFlow::repushColours()
{
    using Ids = PresetBrowser::ColourIds;

    for (size_t i = 0; i < chips.size(); ++i)
    {
        const auto active = owner.isTagActive(tags[i]);
        PresetBrowser::ChipColours colours;

        if (const auto tagColour = owner.tagColour(tags[i]))
        {
            if (active)
            {
                const auto ink = tesk::ui::readableInk(*tagColour);
                colours = {*tagColour, ink.withAlpha(0.5f), ink};
            }
            else
            {
                const auto fill =
                    owner.col(Ids::panelRaised).overlaidWith(tagColour->withAlpha(kFlowTintAlpha));
                colours = {fill, *tagColour, tesk::ui::ensureContrast(owner.col(Ids::textBody), fill, 4.5f)};
            }
        }
        else
        {
            colours = owner.plainChipColours(active);
        }

        auto& chip = *chips[i];
        PresetBrowser::setChipColours(chip, colours);
        chip.setColour(juce::TextButton::textColourOnId, colours.text);
        chip.repaint();
    }
}

int PresetChipFlow::layoutFor(int width)
{
    auto x = 0;
    auto y = 0;

    for (auto& chip : chips)
    {
        const auto chipWidth = std::min(chipLookAndFeel.widthFor(chip->getButtonText()), width);

        if (x > 0 && x + chipWidth > width)
        {
            y += kFlowLinePitch;
            x = 0;
        }

        chip->setBounds(x, y, chipWidth, kFlowChipHeight);
        x += chipWidth + kFlowChipGap;
    }

    const auto height = chips.empty() ? 0 : y + kFlowChipHeight;

    if (height != getHeight() || width != getWidth())
        setSize(std::max(width, 1), std::max(height, 1));

    return height;
}

void PresetChipFlow::resized()
{
    layoutFor(getWidth());
}
} // namespace tesk::ui::presets

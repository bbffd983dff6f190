#pragma once

#include "ChipLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace tesk::ui::presets
{
class PresetBrowser;

/** The preset browser's tag filter (PresetBrowser::ChipFlow): one chip per tag of the
    current results, with its count ("bass  12"), flowing left to right and wrapping onto
    lines 26 px apart. A click switches the tag in the filter on or off. The chips are kept
    while the results carry the same tags in the same order; a refresh then only changes
    their texts, colours and positions. Lives in the browser's chip viewport, which
    scrolls it vertically. */
class PresetChipFlow : public juce::Component
{
public:
    explicit PresetChipFlow(PresetBrowser& owner);
    ~PresetChipFlow() override;

    /** Makes the chips match the model's tag counts. */
    void rebuild();

    /** Recolours the chips from the browser's palette, tag colours and filter. */
    void repushColours();

    /** Places the chips for `width`, sizes the flow (at least 1 x 1) and returns the
        height the chips take (0 without chips). */
    int layoutFor(int width);

    const std::vector<std::unique_ptr<juce::TextButton>>& chipButtons() const noexcept { return chips; }
    const ChipLookAndFeel& chipLook() const noexcept { return chipLookAndFeel; }

    void resized() override;

private:
    void deleteChips();

    PresetBrowser& owner;
    ChipLookAndFeel chipLookAndFeel;
    std::vector<std::unique_ptr<juce::TextButton>> chips;
    std::vector<std::string> tags;
};
} // namespace tesk::ui::presets

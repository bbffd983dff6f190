#pragma once

#include "ChipLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tesk::ui::presets
{
class PresetBrowser;

/** The preset browser's tag filter (PresetBrowser::ChipFlow): one chip per tag of the
    current results, with its count ("bass  12"), flowing left to right and wrapping onto
    lines 26 px apart. A click switches the tag in the filter on or off. Lives in the
    browser's chip viewport, which scrolls it vertically.

    A library can hold thousands of tags, of which the viewport shows a few dozen at a
    time, so the flow lays out every chip but gives a button only to the chips in and
    next to the visible part. Those buttons are kept and handed to other chips as the
    results change or the flow scrolls; hidden ones wait for reuse. Chip widths are
    remembered per text, so a refresh measures only texts it has not seen. */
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

    /** The number of chips: one per tag of the results. */
    int chipCount() const noexcept { return (int)entries.size(); }
    /** The text of chip `index`: its tag, two spaces and its count. */
    juce::String chipText(int index) const;
    /** Where chip `index` sits in the flow. */
    juce::Rectangle<int> chipBounds(int index) const;
    /** The button showing chip `index`, or null while the chip is out of view. */
    juce::TextButton* buttonFor(int index) const;

    /** The buttons of the chips in view, in chip order from firstShownChip(). */
    const std::vector<std::unique_ptr<juce::TextButton>>& chipButtons() const noexcept { return chips; }
    int firstShownChip() const noexcept { return firstShown; }
    const ChipLookAndFeel& chipLook() const noexcept { return chipLookAndFeel; }

    void resized() override;
    void moved() override;
    void parentSizeChanged() override;

private:
    struct Chip
    {
        std::string tag;
        std::int64_t count = 0;
        int width = 0;
        juce::Rectangle<int> bounds;
    };

    static juce::String textOf(const Chip& chip);
    int widthOf(const Chip& chip);
    void remeasureIfFontChanged();
    void placeChips(int width);
    /** The part of the flow its parent (the viewport) shows; all of it without a parent. */
    juce::Rectangle<int> visibleArea() const;
    void showVisibleChips();
    void showChip(juce::TextButton& button, const Chip& chip);
    void colourChip(juce::TextButton& button, const Chip& chip);
    std::unique_ptr<juce::TextButton> takeButton();
    void chipClicked(const juce::TextButton& button);
    void deleteButtons();

    PresetBrowser& owner;
    ChipLookAndFeel chipLookAndFeel;
    std::vector<Chip> entries;
    /** The buttons of entries[firstShown] onwards, visible. */
    std::vector<std::unique_ptr<juce::TextButton>> chips;
    int firstShown = 0;
    /** Buttons no chip in view needs, hidden. */
    std::vector<std::unique_ptr<juce::TextButton>> spare;
    /** Chip width by tag and count, for the font in `measuredFont`. */
    std::unordered_map<std::string, int> widths;
    juce::Font measuredFont;
    int placedWidth = -1;
    int placedHeight = 0;
};
} // namespace tesk::ui::presets

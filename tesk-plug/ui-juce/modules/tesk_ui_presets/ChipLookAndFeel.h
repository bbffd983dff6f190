#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tesk::ui::presets
{
/** The look of tag chips (the tag editor's, the preset rows' and the filter chips'): a flat
    filled box with a 1 px outline and its text centred in 11 px bold. A chip's owner sets
    its colours on the chip's own ids:
    - juce::TextButton::buttonColourId: the fill, darkened while pressed and brightened
      while hovered;
    - juce::TextButton::buttonOnColourId: the outline;
    - juce::TextButton::textColourOffId: the text. */
class ChipLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** When set, the chips' font comes from it (height, bold); else fonts::body. */
    std::function<juce::Font(float height, bool bold)> fontProvider;

    /** The width a chip needs to show `text` whole: the text's width plus 8 px each side. */
    int widthFor(const juce::String& text) const;

    /** The chip font: 11 px bold. */
    juce::Font chipFont() const;

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
};
} // namespace tesk::ui::presets

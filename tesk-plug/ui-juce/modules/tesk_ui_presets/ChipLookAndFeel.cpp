/*
 * Draws tag chips as flat filled boxes with a one-pixel outline. It sizes them with the same font
 * and padding the text is drawn with, so widthFor matches what drawButtonText needs.
 */
#include "ChipLookAndFeel.h"

#include <tesk_ui_kit/tesk_ui_kit.h>

#include <cmath>

namespace tesk::ui::presets
{
namespace
{
constexpr float kChipFontHeight = 11.0f;
constexpr int kChipTextPadding = 8;
} // namespace

juce::Font ChipLookAndFeel::chipFont() const
{
    return fontProvider ? fontProvider(kChipFontHeight, true) : tesk::ui::fonts::body(kChipFontHeight, true);
}

int ChipLookAndFeel::widthFor(const juce::String& text) const
{
    // A text 31.2 px wide gives ceil 32 plus 16, so 48 px. That leaves the 8 px on each side that
    // drawButtonText reduces the bounds by.
    return (int)std::ceil(chipFont().getStringWidthFloat(text)) + 2 * kChipTextPadding;
}

void ChipLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                           const juce::Colour& backgroundColour,
                                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto fill = backgroundColour;

    // Pressed wins over hovered.
    if (shouldDrawButtonAsDown)
        fill = fill.darker(0.15f);
    else if (shouldDrawButtonAsHighlighted)
        fill = fill.brighter(0.08f);

    const auto bounds = button.getLocalBounds();
    g.setColour(fill);
    g.fillRect(bounds);
    g.setColour(button.findColour(juce::TextButton::buttonOnColourId));
    g.drawRect(bounds, 1);
}

juce::Font ChipLookAndFeel::getTextButtonFont(juce::TextButton&, int)
{
    // The button height is ignored: chips always use the 11 px chip font.
    return chipFont();
}

void ChipLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont(getTextButtonFont(button, button.getHeight()));
    g.setColour(button.findColour(juce::TextButton::textColourOffId));
    g.drawText(button.getButtonText(), button.getLocalBounds().reduced(kChipTextPadding, 0),
               juce::Justification::centred, true);
}
} // namespace tesk::ui::presets

/*
 * Paints an icon button: the look-and-feel's button background, then the icon glyph filled in the
 * text colour. A ghost button skips the background unless it is enabled and hovered or pressed.
 * When a raised face is drawn, the glyph is centred on that face, so it moves as the face lifts or
 * presses; otherwise it is centred on the whole bounds. setFlat only stores a "neoFlat" property,
 * which the look-and-feel reads back through isFlat.
 */
#include "IconButton.h"

#include "TeskShaperLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace shaper
{
IconButton::IconButton(const juce::String& name, lucide::Icon iconToShow) : juce::Button(name), icon(iconToShow)
{
}

IconButton::~IconButton() = default;

void IconButton::setFlat(bool shouldBeFlat)
{
    getProperties().set("neoFlat", shouldBeFlat);
    repaint();
}

void IconButton::setGhost(bool shouldBeGhost)
{
    ghost = shouldBeGhost;
    repaint();
}

void IconButton::setGlyphInset(float inset)
{
    glyphInset = inset;
    repaint();
}

juce::Path IconButton::glyphPath(lucide::Icon icon, juce::Rectangle<float> area, float inset)
{
    // For example, a 24 x 24 area with inset 8 gives a 16 px square, while a 10 x 10 area would
    // give 2 and is raised to 6.
    const auto side = std::max(6.0f, std::min(area.getWidth(), area.getHeight()) - inset);
    return lucide::glyph(icon, juce::Rectangle<float>(side, side).withCentre(area.getCentre()));
}

// The face the look-and-feel draws: shifted down-right by its shadow offset unless it
// lifts while hovered.
juce::Rectangle<float> IconButton::faceArea(bool highlighted, bool down) const
{
    // The offset is 10% of the height, held within 1..2 px: height 15 gives 1.5, height 30 gives
    // 2.
    const auto offset = std::clamp((float)getHeight() * 0.1f, 1.0f, 2.0f);
    const bool lifted = highlighted && !down && isEnabled();
    const auto position = lifted ? 0.0f : offset;
    return {std::round(position), std::round(position), std::round((float)getWidth() - offset),
            std::round((float)getHeight() - offset)};
}

void IconButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const bool drawsFace = !ghost || ((highlighted || down) && isEnabled());

    if (drawsFace)
        getLookAndFeel().drawButtonBackground(g, *this, findColour(juce::TextButton::buttonColourId), highlighted,
                                              down);

    auto ink = findColour(juce::TextButton::textColourOffId);

    if (!isEnabled())
        ink = ink.withMultipliedAlpha(0.4f);

    const auto area = drawsFace && !TeskShaperLookAndFeel::isFlat(*this) ? faceArea(highlighted, down)
                                                                         : getLocalBounds().toFloat();
    g.setColour(ink);
    g.fillPath(glyphPath(icon, area, glyphInset));
}
} // namespace shaper

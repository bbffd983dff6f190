#include "IconButton.h"

#include "Icons.h"

#include <algorithm>
#include <cmath>

namespace tesk::ui
{
IconButton::IconButton(const juce::String& name, const char* svgText) : juce::Button(name), svg(svgText) {}

juce::Rectangle<int> IconButton::iconArea() const
{
    const auto width = (float)getWidth();
    const auto height = (float)getHeight();
    const auto size = std::max(std::min(width, height) - inset, 6.0f);

    return {(int)std::lround((width - size) / 2.0f), (int)std::lround((height - size) / 2.0f),
            (int)std::lround(size), (int)std::lround(size)};
}

juce::Colour IconButton::currentInk() const
{
    const auto ink = findColour(juce::TextButton::textColourOffId);
    return isEnabled() ? ink : ink.withMultipliedAlpha(0.4f);
}

void IconButton::paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto enabled = isEnabled();
    const auto down = enabled && shouldDrawButtonAsDown;
    const auto highlighted = enabled && shouldDrawButtonAsHighlighted;

    if (!flat || down || highlighted)
    {
        auto face = findColour(juce::TextButton::buttonColourId);

        if (down)
            face = face.darker(0.15f);
        else if (highlighted)
            face = face.brighter(0.1f);

        g.setColour(face);
        g.fillRect(getLocalBounds());
    }

    const auto ink = currentInk();

    // icons::make writes the ink without its alpha, so the alpha becomes the drawing's
    // opacity: that is what dims a disabled icon.
    if (auto* icon = iconFor(ink))
        icon->drawWithin(g, iconArea().toFloat(), juce::RectanglePlacement::centred, ink.getFloatAlpha());
}

const juce::Drawable* IconButton::iconFor(juce::Colour ink)
{
    // The drawable carries no alpha, so a change of alpha alone needs no new one.
    const auto opaqueInk = ink.withAlpha((juce::uint8)255);

    if (cachedIcon == nullptr || opaqueInk != cachedInk)
    {
        cachedIcon = icons::make(svg, opaqueInk);
        cachedInk = opaqueInk;
    }

    return cachedIcon.get();
}
} // namespace tesk::ui

/*
 * Gives each base overlay id a built-in colour and resolves any overlay id in three steps: the id
 * itself, then the base id its family's map picks, then that base id's built-in colour.
 */
#include "OverlayColours.h"

#include <array>

namespace tesk::ui
{
namespace
{
// One entry per base id, in the enum's order; the index is the id minus OverlayColourIds::first.
constexpr std::array<juce::uint32, OverlayColourIds::count> overlayDefaults{
    0xff120716u, 0xff1a0b1fu, 0xff241030u, 0xff3c2148u, 0xffffe135u, 0xff52430au,
    0xffffffffu, 0xfff2eaf4u, 0xffbfa9c9u, 0xff000000u, 0xffff7a7au, 0xff0c040fu,
};

// JUCE's LookAndFeel::findColour asserts on an id nobody set, so ask first.
bool hasColour(const juce::Component& component, int id)
{
    return component.isColourSpecified(id) || component.getLookAndFeel().isColourSpecified(id);
}
} // namespace

juce::Colour defaultOverlayColour(int id) noexcept
{
    const auto index = id - OverlayColourIds::first;

    if (index < 0 || index >= OverlayColourIds::count)
        return juce::Colours::transparentBlack;

    return juce::Colour(overlayDefaults[(size_t)index]);
}

int baseFromFamilyTable(int id, int firstId, const int* bases, int count) noexcept
{
    const auto index = id - firstId;
    return index >= 0 && index < count ? bases[index] : (int)OverlayColourIds::background;
}

juce::Colour resolveOverlayColour(const juce::Component& component, int id, BaseColourMap baseOf)
{
    if (hasColour(component, id))
        return component.findColour(id);

    // Without a map, every family id falls back to background. A map that returns an id outside
    // the base palette ends at transparent black.
    const auto base = baseOf != nullptr ? baseOf(id) : (int)OverlayColourIds::background;

    if (hasColour(component, base))
        return component.findColour(base);

    return defaultOverlayColour(base);
}
} // namespace tesk::ui

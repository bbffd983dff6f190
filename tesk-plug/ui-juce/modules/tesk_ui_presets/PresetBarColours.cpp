#include "PresetBarColours.h"

namespace tesk::ui::presets
{
int baseCounterpartOfPresetBarColour(int id) noexcept
{
    using Base = tesk::ui::OverlayColourIds;
    using Ids = PresetBarColourIds;

    switch (id)
    {
        case Ids::outline: return Base::accent;
        case Ids::divider: return Base::border;
        case Ids::ink: return Base::accent;
        case Ids::mutedInk: return Base::textMuted;
        default: return Base::background;
    }
}

juce::Colour defaultPresetBarColour(int id) noexcept
{
    return tesk::ui::defaultOverlayColour(baseCounterpartOfPresetBarColour(id));
}

std::array<juce::Colour, PresetBarColourIds::count> PresetBarPalette::toArray() const
{
    return {background, outline, divider, ink, mutedInk};
}

PresetBarPalette PresetBarPalette::defaultPalette()
{
    using Ids = PresetBarColourIds;
    return {defaultPresetBarColour(Ids::background), defaultPresetBarColour(Ids::outline),
            defaultPresetBarColour(Ids::divider), defaultPresetBarColour(Ids::ink),
            defaultPresetBarColour(Ids::mutedInk)};
}
} // namespace tesk::ui::presets

/*
 * Ties the preset bar's five colour ids to base overlay colour ids, so each bar colour falls back
 * to a base one and takes its default from it. PresetBarPalette lists the same five colours in id
 * order for pushing into a bar.
 */
#include "PresetBarColours.h"

namespace tesk::ui::presets
{
int baseCounterpartOfPresetBarColour(int id) noexcept
{
    using Base = tesk::ui::OverlayColourIds;
    // Indexed by id − first in enum order: background, outline, divider, ink and mutedInk map to
    // background, accent, border, accent and textMuted. Outline and ink share the accent base.
    static constexpr int bases[PresetBarColourIds::count] = {Base::background, Base::accent, Base::border,
                                                             Base::accent, Base::textMuted};
    return tesk::ui::baseFromFamilyTable(id, PresetBarColourIds::first, bases, PresetBarColourIds::count);
}

juce::Colour defaultPresetBarColour(int id) noexcept
{
    return tesk::ui::defaultOverlayColour(baseCounterpartOfPresetBarColour(id));
}

std::array<juce::Colour, PresetBarColourIds::count> PresetBarPalette::toArray() const
{
    // The order must match the enum, because setPalette pushes these starting at ColourIds::first.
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

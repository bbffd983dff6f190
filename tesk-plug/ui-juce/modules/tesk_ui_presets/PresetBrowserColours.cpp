/*
 * Maps each preset-browser colour id to a base overlay id through one table kept in id order, and
 * takes a browser id's default colour from that base id's overlay default. The palette's fields,
 * its toArray and its defaultPalette all follow the same id order, so index k of the array, the
 * table entry k and the id first + k always describe the same colour.
 */
#include "PresetBrowserColours.h"

namespace tesk::ui::presets
{
int baseCounterpartOfPresetColour(int id) noexcept
{
    using Base = tesk::ui::OverlayColourIds;
    // Entry k serves id first + k and must stay in the enum's order with exactly count entries;
    // for example selection (index 11) falls back to accent, chip (index 12) to panelRaised and
    // chipActive (index 13) to accent.
    static constexpr int bases[PresetBrowserColourIds::count] = {
        Base::background,  Base::panel,    Base::panelRaised, Base::panelBorder, Base::accent,
        Base::textPrimary, Base::textBody, Base::textMuted,   Base::border,      Base::canvas,
        Base::error,       Base::accent,   Base::panelRaised, Base::accent};
    return tesk::ui::baseFromFamilyTable(id, PresetBrowserColourIds::first, bases,
                                         PresetBrowserColourIds::count);
}

juce::Colour defaultPresetBrowserColour(int id) noexcept
{
    return tesk::ui::defaultOverlayColour(baseCounterpartOfPresetColour(id));
}

std::array<juce::Colour, PresetBrowserColourIds::count> PresetBrowserPalette::toArray() const
{
    // Listed in enum order so that toArray()[k] is the colour of PresetBrowserColourIds::first +
    // k; a reordering here would swap colours between ids.
    return {background, panel,  panelRaised, panelBorder, accent,    textPrimary, textBody,
            textMuted,  border, canvas,      error,       selection, chip,        chipActive};
}

PresetBrowserPalette PresetBrowserPalette::defaultPalette()
{
    // Every field takes the overlay default of its id's base counterpart, so a selection defaults
    // to the accent colour.
    const auto colour = [](int id) { return defaultPresetBrowserColour(id); };
    using Ids = PresetBrowserColourIds;
    return {colour(Ids::background),  colour(Ids::panel),     colour(Ids::panelRaised),
            colour(Ids::panelBorder), colour(Ids::accent),    colour(Ids::textPrimary),
            colour(Ids::textBody),    colour(Ids::textMuted), colour(Ids::border),
            colour(Ids::canvas),      colour(Ids::error),     colour(Ids::selection),
            colour(Ids::chip),        colour(Ids::chipActive)};
}
} // namespace tesk::ui::presets

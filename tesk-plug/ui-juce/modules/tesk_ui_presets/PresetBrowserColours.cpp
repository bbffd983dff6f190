#include "PresetBrowserColours.h"

namespace tesk::ui::presets
{
int baseCounterpartOfPresetColour(int id) noexcept
{
    using Base = tesk::ui::OverlayColourIds;
    using Ids = PresetBrowserColourIds;

    switch (id)
    {
        case Ids::panel: return Base::panel;
        case Ids::panelRaised: return Base::panelRaised;
        case Ids::panelBorder: return Base::panelBorder;
        case Ids::accent: return Base::accent;
        case Ids::textPrimary: return Base::textPrimary;
        case Ids::textBody: return Base::textBody;
        case Ids::textMuted: return Base::textMuted;
        case Ids::border: return Base::border;
        case Ids::canvas: return Base::canvas;
        case Ids::error: return Base::error;
        case Ids::selection: return Base::accent;
        case Ids::chip: return Base::panelRaised;
        case Ids::chipActive: return Base::accent;
        default: return Base::background;
    }
}

juce::Colour defaultPresetBrowserColour(int id) noexcept
{
    return tesk::ui::defaultOverlayColour(baseCounterpartOfPresetColour(id));
}

std::array<juce::Colour, PresetBrowserColourIds::count> PresetBrowserPalette::toArray() const
{
    return {background, panel, panelRaised, panelBorder, accent, textPrimary, textBody,
            textMuted, border, canvas, error, selection, chip, chipActive};
}

PresetBrowserPalette PresetBrowserPalette::defaultPalette()
{
    const auto colour = [](int id) { return defaultPresetBrowserColour(id); };
    using Ids = PresetBrowserColourIds;
    return {colour(Ids::background), colour(Ids::panel),    colour(Ids::panelRaised), colour(Ids::panelBorder),
            colour(Ids::accent),     colour(Ids::textPrimary), colour(Ids::textBody), colour(Ids::textMuted),
            colour(Ids::border),     colour(Ids::canvas),   colour(Ids::error),       colour(Ids::selection),
            colour(Ids::chip),       colour(Ids::chipActive)};
}
} // namespace tesk::ui::presets

#pragma once

#include <tesk_ui_kit/tesk_ui_kit.h>

#include <array>

namespace tesk::ui::presets
{
/** The preset browser's colour ids, 0x6BC30000 + k, one per field of PresetBrowserPalette
    in the same order. Each falls back to a base overlay id (baseCounterpartOfPresetColour). */
struct PresetBrowserColourIds
{
    enum : int
    {
        background = 0x6BC30000,
        panel,
        panelRaised,
        panelBorder,
        accent,
        textPrimary,
        textBody,
        textMuted,
        border,
        canvas,
        error,
        selection,  ///< the selected row
        chip,       ///< an idle tag chip
        chipActive, ///< an active tag chip
    };

    static constexpr int first = background;
    static constexpr int count = 14;
};

/** Colours pushed into one preset browser, winning over its look-and-feel's. */
struct PresetBrowserPalette
{
    juce::Colour background, panel, panelRaised, panelBorder, accent, textPrimary, textBody, textMuted,
        border, canvas, error, selection, chip, chipActive;

    /** The fields in id order. */
    std::array<juce::Colour, PresetBrowserColourIds::count> toArray() const;

    /** Every field at the default of its id. */
    static PresetBrowserPalette defaultPalette();
};

/** The base overlay id a browser id falls back to; the base background for any id
    outside 0x6BC30001..0x6BC3000D. */
int baseCounterpartOfPresetColour(int id) noexcept;

/** defaultOverlayColour of the id's base counterpart. */
juce::Colour defaultPresetBrowserColour(int id) noexcept;
} // namespace tesk::ui::presets

#pragma once

#include <tesk_ui_kit/tesk_ui_kit.h>

#include <array>

namespace tesk::ui::presets
{
/** The preset bar's colour ids, 0x6BC40000 + k, one per field of PresetBarPalette in the
    same order. Each falls back to a base overlay id (baseCounterpartOfPresetBarColour). */
struct PresetBarColourIds
{
    enum : int
    {
        background = 0x6BC40000, ///< the bar, the icon buttons' face, the backdrop of the name
        outline,                 ///< the bar's 1 px outline
        divider,                 ///< the dividers beside the name and between the buttons
        ink,                     ///< the name, the placeholder and the icons
        mutedInk,                ///< the "by " author part
    };

    static constexpr int first = background;
    static constexpr int count = 5;
};

/** Colours pushed into one preset bar, winning over its look-and-feel's. */
struct PresetBarPalette
{
    juce::Colour background, outline, divider, ink, mutedInk;

    /** The fields in id order. */
    std::array<juce::Colour, PresetBarColourIds::count> toArray() const;

    /** Every field at the default of its id. */
    static PresetBarPalette defaultPalette();
};

/** The base overlay id a bar id falls back to; the base background for any id outside
    0x6BC40001..0x6BC40004. */
int baseCounterpartOfPresetBarColour(int id) noexcept;

/** defaultOverlayColour of the id's base counterpart. */
juce::Colour defaultPresetBarColour(int id) noexcept;
} // namespace tesk::ui::presets

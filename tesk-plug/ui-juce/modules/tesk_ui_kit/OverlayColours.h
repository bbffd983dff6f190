#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The colours of the framework's overlays (update card, preset browser, preset bar).
    Each overlay family has JUCE colour ids of its own, and each of its ids falls back to
    one id of the base family below. A host themes every overlay at once by setting the
    base ids on its look-and-feel; it themes one overlay by setting that overlay's own ids
    on the overlay (a pushed palette). With nothing set, the defaults below apply. */
namespace tesk::ui
{
/** The base overlay palette, 0x6BC10000 + k. */
struct OverlayColourIds
{
    enum : int
    {
        background = 0x6BC10000,
        panel = 0x6BC10001,
        panelRaised = 0x6BC10002,
        panelBorder = 0x6BC10003,
        accent = 0x6BC10004,
        accentDim = 0x6BC10005,
        textPrimary = 0x6BC10006,
        textBody = 0x6BC10007,
        textMuted = 0x6BC10008,
        border = 0x6BC10009,
        error = 0x6BC1000A,
        canvas = 0x6BC1000B,
    };

    static constexpr int first = background;
    static constexpr int count = 12;
};

/** The built-in colour of a base id; transparent black for any other id. */
juce::Colour defaultOverlayColour(int id) noexcept;

/** Maps an id of an overlay family to the base id it falls back to. */
using BaseColourMap = int (*)(int id);

/** A family map from a table: `bases[k]` is the base id of `firstId + k`; any id outside
    the table maps to the base background. */
int baseFromFamilyTable(int id, int firstId, const int* bases, int count) noexcept;

/** An overlay's colour for `id`, strongest first:
    1. the component's own colour for `id`, or its look-and-feel's (`getLookAndFeel`, which
       walks up the parents; the parents' own colours are not consulted);
    2. the same for the base id that `baseOf` maps `id` to;
    3. defaultOverlayColour of that base id.
    Never asks JUCE for a colour nobody set, so no debug assertion fires. */
juce::Colour resolveOverlayColour(const juce::Component& component, int id, BaseColourMap baseOf);
} // namespace tesk::ui

#pragma once

#include <juce_graphics/juce_graphics.h>

/** The outline icons the editor draws itself (undo, redo, settings and the preset bar's
    chevrons and disk): path data on a 24-unit grid, drawn as 2-unit strokes with round
    caps. Message thread only. */
namespace shaper::lucide
{
enum class Icon
{
    undo = 0,
    redo = 1,
    settings = 2,
    chevronLeft = 3,
    chevronRight = 4,
    save = 5
};

/** The icon's outline on the 24 x 24 grid; empty for a value outside the enumeration. */
juce::Path outline(Icon icon);

/** The outline fitted into the largest centred square of `area` and stroked 2/24 of that
    square wide, as a path to fill. */
juce::Path glyph(Icon icon, juce::Rectangle<float> area);
} // namespace shaper::lucide

#pragma once

#include <juce_graphics/juce_graphics.h>

/** Legibility of ink on colours the user can change (themes, band colours, palettes).
    Contrast follows WCAG 2: the relative luminance of each colour, then
    (lighter + 0.05) / (darker + 0.05), from 1 (no contrast) to 21 (black on white).
    Alpha never takes part in a judgement: colours are compared on their opaque channels.
    The ratios in use: 4.5 for text, 3 for graphics, 7 for the preset bar's name.
    Pure functions of their arguments: no state, no allocation, any thread. */
namespace tesk::ui
{
/** WCAG 2 relative luminance, 0 (black) to 1 (white), in single precision. */
float relativeLuminance(juce::Colour colour) noexcept;

/** The contrast ratio of the two colours, 1 to 21, the same in either order. */
float contrastRatio(juce::Colour a, juce::Colour b) noexcept;

/** An opaque ink for text on `background`: near-white 0xFFF5F5F7 or near-black 0xFF121216,
    whichever contrasts more (a tie goes to the light one). When that one stays under 4.5,
    pure white or pure black instead, again the stronger one with ties to white. */
juce::Colour readableInk(juce::Colour background) noexcept;

/** `foreground` itself, bit for bit, when it reaches `minRatio` against `background`.
    Otherwise the first colour of the foreground's hue and alpha that does, searched by
    moving its HSB brightness in 24 steps towards white (when the readable ink of the
    background is light) or towards black, first at full saturation, then at 3/4, 1/2
    and 1/4 of it. When none of those 96 candidates reaches the ratio, the readable ink
    of the background with the foreground's alpha. */
juce::Colour ensureContrast(juce::Colour foreground, juce::Colour background, float minRatio) noexcept;
} // namespace tesk::ui

/*
 * Computes WCAG 2 luminance and contrast ratios, and picks or adjusts ink colours with them.
 * readableInk picks the stronger of two fixed near-white and near-black inks, and drops to pure
 * white or black when that one falls short of 4.5. ensureContrast keeps the foreground when it
 * already passes; otherwise it searches brightness and then saturation for the first passing
 * variant, with readableInk as the last resort. Alpha is carried through but never weighed.
 */
#include "Contrast.h"

#include <algorithm>
#include <cmath>

namespace tesk::ui
{
namespace
{
// The WCAG 2 text uses 0.03928 here, not the sRGB standard's 0.04045; the mid greys whose
// ink flips between light and dark depend on it.
float linearised(float channel) noexcept
{
    return channel <= 0.03928f ? channel / 12.92f : std::pow((channel + 0.055f) / 1.055f, 2.4f);
}

const juce::Colour lightInk{0xfff5f5f7u};
const juce::Colour darkInk{0xff121216u};
constexpr float textRatio = 4.5f;
} // namespace

float relativeLuminance(juce::Colour colour) noexcept
{
    // Luminance weights applied to linearised channels: white gives 1, black gives 0.
    return 0.2126f * linearised(colour.getFloatRed()) + 0.7152f * linearised(colour.getFloatGreen()) +
           0.0722f * linearised(colour.getFloatBlue());
}

float contrastRatio(juce::Colour a, juce::Colour b) noexcept
{
    const auto la = relativeLuminance(a);
    const auto lb = relativeLuminance(b);
    // Example: white on black is (1 + 0.05) / (0 + 0.05) = 21. Taking the max and min makes the
    // order of the arguments irrelevant.
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

juce::Colour readableInk(juce::Colour background) noexcept
{
    const auto picked =
        contrastRatio(lightInk, background) >= contrastRatio(darkInk, background) ? lightInk : darkInk;

    if (contrastRatio(picked, background) >= textRatio)
        return picked;

    const auto white = juce::Colours::white;
    const auto black = juce::Colours::black;
    return contrastRatio(white, background) >= contrastRatio(black, background) ? white : black;
}

juce::Colour ensureContrast(juce::Colour foreground, juce::Colour background, float minRatio) noexcept
{
    if (contrastRatio(foreground, background) >= minRatio)
        return foreground;

    const auto ink = readableInk(background);
    // The light inks sit well above 0.5 luminance and the dark ones well below, so this moves away
    // from a dark background towards light, and vice versa.
    const bool lighten = relativeLuminance(ink) > 0.5f;

    const auto hue = foreground.getHue();
    const auto saturation = foreground.getSaturation();
    const auto brightness = foreground.getBrightness();
    const auto alpha = foreground.getFloatAlpha();

    constexpr int steps = 24;
    constexpr float saturationFactors[] = {1.0f, 0.75f, 0.5f, 0.25f};

    // The outer loop is saturation, so every brightness step is tried at full colour before any
    // colour is given up.
    for (const auto factor : saturationFactors)
        for (int k = 1; k <= steps; ++k)
        {
            // t runs from 1/24 to 1, and at k = 24 the brightness reaches exactly 1 or 0. Example
            // at k = 12: lightening 0.4 gives 0.4 + 0.5·0.6 = 0.7; darkening it gives 0.5·0.4 =
            // 0.2.
            const auto t = (float)k / (float)steps;
            const auto stepped = lighten ? std::min(1.0f, brightness + t * (1.0f - brightness))
                                         : std::max(0.0f, (1.0f - t) * brightness);
            const auto candidate = juce::Colour::fromHSV(hue, saturation * factor, stepped, alpha);

            if (contrastRatio(candidate, background) >= minRatio)
                return candidate;
        }

    // Keeps the foreground's 8-bit alpha on the opaque ink.
    return ink.withAlpha(foreground.getAlpha());
}
} // namespace tesk::ui

/*
 * Sends overlay font requests to the overlay's look-and-feel when it also derives from
 * OverlayFontMethods, and to the kit's title and body faces otherwise.
 */
#include "OverlayFontMethods.h"

#include "Fonts.h"

namespace tesk::ui
{
juce::Font OverlayFontMethods::getOverlayTitleFont(float height)
{
    return fonts::title(height);
}

juce::Font OverlayFontMethods::getOverlayFont(float height, bool bold)
{
    return fonts::body(height, bold);
}

juce::Font overlayTitleFont(const juce::Component& overlay, float height)
{
    // A cross-cast: the look-and-feel need not derive from OverlayFontMethods, and when it does
    // not, the cast yields null.
    if (auto* methods = dynamic_cast<OverlayFontMethods*>(&overlay.getLookAndFeel()))
        return methods->getOverlayTitleFont(height);

    return fonts::title(height);
}

juce::Font overlayFont(const juce::Component& overlay, float height, bool bold)
{
    if (auto* methods = dynamic_cast<OverlayFontMethods*>(&overlay.getLookAndFeel()))
        return methods->getOverlayFont(height, bold);

    return fonts::body(height, bold);
}
} // namespace tesk::ui

/*
 * Hands out the kit's title and body fonts. Title fonts come from the KitTypefaces singleton's
 * title typeface. Body fonts prefer that singleton's body typeface, named bodyTypefaceName(), and
 * otherwise fall back to a font looked up by family and style. typefaceFor maps a font's name back
 * to these typefaces for a look-and-feel.
 */
#include "Fonts.h"

#include "KitTypefaces.h"

namespace tesk::ui::fonts
{
namespace
{
// JUCE on Linux makes a typeface without a face for a family that is not installed and
// then draws text as nothing, without an error, so the family is checked first.
juce::String installedBodyFamily()
{
#if JUCE_MAC
    return "Helvetica Neue";
#else
    const auto installed = juce::Font::findAllTypefaceNames();

    // The families are tried in this order, so when several are installed the earliest one listed
    // wins.
    for (const auto* family : {"Helvetica Neue", "Nimbus Sans", "Liberation Sans"})
        if (installed.contains(family))
            return family;

    return juce::Font::getDefaultSansSerifFontName();
#endif
}
} // namespace

juce::Typeface::Ptr baloo2ExtraBold()
{
    return KitTypefaces::getInstance()->title();
}

juce::Font title(float height)
{
    return juce::Font(baloo2ExtraBold()).withHeight(height);
}

const juce::String& bodyFamily()
{
    // The lambda runs only on the first call, so JUCE's fallback font name is set once, to
    // whichever family was resolved.
    static const auto family = []
    {
        auto resolved = installedBodyFamily();
#if !JUCE_MAC
        juce::Font::setFallbackFontName(resolved);
#endif
        return resolved;
    }();
    return family;
}

juce::Typeface::Ptr bodyTypeface(bool bold)
{
    return KitTypefaces::getInstance()->body(bold, bodyTypefaceName());
}

const juce::String& bodyTypefaceName()
{
    static const auto name = bodyFamily() + " (all scripts)";
    return name;
}

juce::Font body(float height, bool bold)
{
    // When the kit gives no typeface, the font is resolved by family and style name instead.
    if (auto typeface = bodyTypeface(bold))
        return juce::Font(typeface).withHeight(height);

    return juce::Font(bodyFamily(), bold ? "Bold" : "Regular", height);
}

juce::Typeface::Ptr typefaceFor(const juce::Font& font)
{
    const auto family = font.getTypefaceName();

    // Both names lead to the body typeface, so a font that JUCE re-resolves under the installed
    // family's plain name also gets the kit's typeface.
    if (family == bodyTypefaceName() || family == bodyFamily())
        return bodyTypeface(font.isBold());

    // A null title face matches no family here.
    if (const auto titleFace = baloo2ExtraBold(); titleFace != nullptr && family == titleFace->getName())
        return titleFace;

    return nullptr;
}
} // namespace tesk::ui::fonts

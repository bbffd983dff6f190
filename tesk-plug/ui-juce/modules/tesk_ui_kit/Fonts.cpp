#include "Fonts.h"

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

    for (const auto* family : {"Helvetica Neue", "Nimbus Sans", "Liberation Sans"})
        if (installed.contains(family))
            return family;

    return juce::Font::getDefaultSansSerifFontName();
#endif
}
} // namespace

juce::Typeface::Ptr baloo2ExtraBold()
{
    static const auto typeface =
        juce::Typeface::createSystemTypefaceFor(tesk_baloo2_extrabold_ttf, tesk_baloo2_extrabold_ttf_size);
    return typeface;
}

juce::Font title(float height)
{
    return juce::Font(baloo2ExtraBold()).withHeight(height);
}

const juce::String& bodyFamily()
{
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

juce::Font body(float height, bool bold)
{
    return juce::Font(bodyFamily(), bold ? "Bold" : "Regular", height);
}
} // namespace tesk::ui::fonts

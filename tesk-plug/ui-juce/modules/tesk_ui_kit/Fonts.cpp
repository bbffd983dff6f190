#include "Fonts.h"

#if JUCE_LINUX
#include "FallbackTypeface.h"
#endif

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

#if JUCE_LINUX
// JUCE's FreeType typefaces draw a character their face lacks as the face's ".notdef"
// glyph, which is empty in most fonts: a Hebrew name in a Latin face shows as nothing.
juce::Typeface::Ptr makeBodyTypeface(bool bold)
{
    const juce::String style = bold ? "Bold" : "Regular";
    auto fallbacks = InstalledFaces::fallbacksFor(bodyFamily(), bold ? InstalledFaces::Weight::bold
                                                                     : InstalledFaces::Weight::regular);

    auto primary = InstalledFaces::openFaceJuceOpens(bodyFamily(), style);

    // Without the family itself (JUCE's default sans-serif stands in), the best installed face leads.
    for (std::size_t i = 0; primary == nullptr && i < fallbacks.size(); ++i)
        primary = FreeTypeFace::openFile(fallbacks.location(i).path, fallbacks.location(i).index);

    if (primary == nullptr)
        return nullptr;

    return new FallbackTypeface(bodyTypefaceName(), style, std::move(primary), std::move(fallbacks));
}
#endif
} // namespace

juce::Typeface::Ptr baloo2ExtraBold()
{
    static const auto typeface = []() -> juce::Typeface::Ptr
    {
#if JUCE_LINUX
        if (auto face = FreeTypeFace::openMemory(tesk_baloo2_extrabold_ttf, tesk_baloo2_extrabold_ttf_size))
        {
            const auto family = face->family();
            const auto style = face->style();
            return new FallbackTypeface(
                family, style, std::move(face),
                InstalledFaces::fallbacksFor(bodyFamily(), InstalledFaces::Weight::extraBold));
        }
#endif
        return juce::Typeface::createSystemTypefaceFor(tesk_baloo2_extrabold_ttf,
                                                       tesk_baloo2_extrabold_ttf_size);
    }();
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

juce::Typeface::Ptr bodyTypeface(bool bold)
{
#if JUCE_LINUX
    static const auto regular = makeBodyTypeface(false);
    static const auto boldFace = makeBodyTypeface(true);
    return bold ? boldFace : regular;
#else
    juce::ignoreUnused(bold);
    return nullptr;
#endif
}

const juce::String& bodyTypefaceName()
{
    static const auto name = bodyFamily() + " (all scripts)";
    return name;
}

juce::Font body(float height, bool bold)
{
    if (auto typeface = bodyTypeface(bold))
        return juce::Font(typeface).withHeight(height);

    return juce::Font(bodyFamily(), bold ? "Bold" : "Regular", height);
}

juce::Typeface::Ptr typefaceFor(const juce::Font& font)
{
    const auto family = font.getTypefaceName();

    if (family == bodyTypefaceName() || family == bodyFamily())
        return bodyTypeface(font.isBold());

    if (const auto titleFace = baloo2ExtraBold(); titleFace != nullptr && family == titleFace->getName())
        return titleFace;

    return nullptr;
}
} // namespace tesk::ui::fonts

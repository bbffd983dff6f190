#include "KitTypefaces.h"

#include "Fonts.h"

#if JUCE_LINUX
#include "FallbackTypeface.h"
#endif

namespace tesk::ui::fonts
{
namespace
{
#if JUCE_LINUX
std::unique_ptr<FreeTypeFace> openEmbeddedTitleFace()
{
    return FreeTypeFace::openMemory(tesk_baloo2_extrabold_ttf, tesk_baloo2_extrabold_ttf_size);
}

// JUCE's FreeType typefaces draw a character their face lacks as the face's ".notdef"
// glyph, which is empty in most fonts: a Hebrew name in a Latin face shows as nothing.
juce::Typeface::Ptr makeBodyTypeface(bool bold, const juce::String& name)
{
    const juce::String style = bold ? "Bold" : "Regular";
    auto fallbacks = InstalledFaces::fallbacksFor(bodyFamily(), bold ? InstalledFaces::Weight::bold
                                                                     : InstalledFaces::Weight::regular);

    auto primary = InstalledFaces::openFaceJuceOpens(bodyFamily(), style);

    // Without the family itself (JUCE's default sans-serif stands in), the best installed face leads.
    for (std::size_t i = 0; primary == nullptr && i < fallbacks.size(); ++i)
        primary = FreeTypeFace::openFile(fallbacks.location(i).path, fallbacks.location(i).index);

    // A host's own fontconfig setup may list no fonts at all, while JUCE, which reads its
    // font folders itself, still finds the family.
    if (primary == nullptr && fallbacks.size() == 0)
        primary = InstalledFaces::openFaceInJucesFolders(bodyFamily(), style);

    // With no font installed at all, JUCE's own typeface would draw every character as nothing;
    // the embedded face at least draws Latin, and a box for everything else.
    if (primary == nullptr)
        primary = openEmbeddedTitleFace();

    if (primary == nullptr)
        return nullptr;

    return new FallbackTypeface(name, style, std::move(primary), std::move(fallbacks));
}
#endif

juce::Typeface::Ptr makeTitleTypeface()
{
#if JUCE_LINUX
    if (auto face = openEmbeddedTitleFace())
    {
        const auto family = face->family();
        const auto style = face->style();
        return new FallbackTypeface(
            family, style, std::move(face),
            InstalledFaces::fallbacksFor(bodyFamily(), InstalledFaces::Weight::extraBold));
    }
#endif
    return juce::Typeface::createSystemTypefaceFor(tesk_baloo2_extrabold_ttf, tesk_baloo2_extrabold_ttf_size);
}
} // namespace

JUCE_IMPLEMENT_SINGLETON(KitTypefaces)

KitTypefaces::~KitTypefaces()
{
    clearSingletonInstance();
}

juce::Typeface::Ptr KitTypefaces::title()
{
    const std::lock_guard guard(lock);
    if (!titleMade)
    {
        titleFace = makeTitleTypeface();
        titleMade = true;
    }
    return titleFace;
}

juce::Typeface::Ptr KitTypefaces::body(bool bold, const juce::String& name)
{
#if JUCE_LINUX
    const std::lock_guard guard(lock);
    auto& face = bold ? boldFace : regularFace;
    auto& made = bold ? boldMade : regularMade;
    if (!made)
    {
        face = makeBodyTypeface(bold, name);
        made = true;
    }
    return face;
#else
    juce::ignoreUnused(bold, name);
    return nullptr;
#endif
}
} // namespace tesk::ui::fonts

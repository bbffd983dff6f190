/*
 * Uses fontconfig to find installed font faces. It finds the face JUCE would open for a family and
 * style, the matching face among the files in JUCE's own folders, and an ordered list of fallback
 * faces together with their character sets. Candidates get a style tier and are sorted, and the
 * first whose FreeType names agree is opened. InstalledFaces owns one FcCharSet reference per
 * fallback face. It drops them on destruction or move-assignment and empties a moved-from object
 * so no set is released twice. covers() answers whether one face has a character.
 */
#include "InstalledFaces.h"

#include "FreeTypeFace.h"
#include "JuceFontFolders.h"
#include "ResidentFontLibraries.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

namespace tesk::ui::fonts
{
namespace
{
// Not remembered: a host may call FcFini() when it unloads the plug-in and load it again, and
// FcInit() builds fontconfig's configuration anew only when there is none.
bool fontconfigReady()
{
    ResidentFontLibraries::keep();
    // FcInit is called every time rather than cached, so a configuration torn down by FcFini is
    // rebuilt.
    return FcInit() == FcTrue;
}

juce::String stringOf(FcPattern* pattern, const char* object)
{
    // Only the object's first value (index 0) is read; a missing or null value gives an empty
    // string.
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || value == nullptr)
        return {};
    return juce::String::fromUTF8(reinterpret_cast<const char*>(value));
}

int intOf(FcPattern* pattern, const char* object, int otherwise)
{
    int value = otherwise;
    // The value is preset to the default, and any result other than a match returns the default.
    return FcPatternGetInteger(pattern, object, 0, &value) == FcResultMatch ? value : otherwise;
}

bool boolOf(FcPattern* pattern, const char* object, bool otherwise)
{
    FcBool value = otherwise ? FcTrue : FcFalse;
    return FcPatternGetBool(pattern, object, 0, &value) == FcResultMatch ? value == FcTrue : otherwise;
}

/** A face fontconfig lists for a family, with how well its style matches the one asked
    for: 0 the style, 1 "Regular", 2 any other. */
struct ListedFace
{
    InstalledFaces::Location location;
    int tier = 2;
};

int styleTier(const juce::String& faceStyle, const juce::String& wanted)
{
    // With "Bold" wanted: "bold" gives 0, "Regular" gives 1 and "Italic" gives 2; the comparison
    // ignores case.
    return faceStyle.equalsIgnoreCase(wanted) ? 0 : faceStyle.equalsIgnoreCase("Regular") ? 1 : 2;
}

std::vector<ListedFace> facesListedFor(const juce::String& family, const juce::String& style)
{
    std::vector<ListedFace> listed;
    if (!fontconfigReady())
        return listed;

    auto* pattern = FcPatternCreate();
    // A pattern holding only the family limits the list to that family, and the object set asks
    // for just file, index and style.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.toRawUTF8()));
    auto* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_STYLE, nullptr);

    if (auto* set = FcFontList(nullptr, pattern, objects))
    {
        for (int i = 0; i < set->nfont; ++i)
        {
            auto* font = set->fonts[i];
            ListedFace face{{stringOf(font, FC_FILE), intOf(font, FC_INDEX, 0)}, 2};

            FcChar8* faceStyle = nullptr;
            // A face may list several style names, and it keeps the best tier among them.
            for (int n = 0; FcPatternGetString(font, FC_STYLE, n, &faceStyle) == FcResultMatch; ++n)
                face.tier = std::min(
                    face.tier,
                    styleTier(juce::String::fromUTF8(reinterpret_cast<const char*>(faceStyle)), style));

            // Faces without a file path cannot be opened, so they are dropped.
            if (face.location.path.isNotEmpty())
                listed.push_back(std::move(face));
        }
        FcFontSetDestroy(set);
    }

    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return listed;
}

std::vector<ListedFace> facesInJucesFolders(const juce::String& family, const juce::String& style)
{
    std::vector<ListedFace> listed;

    for (const auto& file : JuceFontFolders::fontFiles())
    {
        const auto path = file.getFullPathName();
        // Face 0 is opened first to learn how many faces the file holds, then reused for index 0
        // instead of being opened twice.
        auto first = FreeTypeFace::openFile(path, 0);
        const auto count = first != nullptr ? first->faceCount() : 0;

        for (int index = 0; index < count; ++index)
        {
            const auto face = index == 0 ? std::move(first) : FreeTypeFace::openFile(path, index);
            // The family must equal the requested one exactly, since juce::String's == is
            // case-sensitive.
            if (face != nullptr && face->family() == family)
                listed.push_back({{path, index}, styleTier(face->style(), style)});
        }
    }
    return listed;
}

/** The face JUCE would pick among `listed`: the best style tier, then the lowest face
    index, then the first path. */
std::unique_ptr<FreeTypeFace> openBestOf(std::vector<ListedFace> listed, const juce::String& family,
                                         const juce::String& style)
{
    // Sort keys are tier, then index, then path: (0, 1, "/b") comes before (1, 0, "/a"), and equal
    // tiers fall to the lower index.
    std::sort(listed.begin(), listed.end(),
              [](const ListedFace& a, const ListedFace& b)
              {
                  return std::tie(a.tier, a.location.index, a.location.path) <
                         std::tie(b.tier, b.location.index, b.location.path);
              });

    // JUCE matches on FreeType's names, which are usually but not always fontconfig's: the
    // best candidate is opened (Type 1 files are slow to open) and must agree.
    for (const auto& face : listed)
    {
        auto opened = FreeTypeFace::openFile(face.location.path, face.location.index);
        // A candidate is skipped when FreeType reports another family, or a style that lands in a
        // different tier than fontconfig's.
        if (opened != nullptr && opened->family() == family && styleTier(opened->style(), style) == face.tier)
            return opened;
    }

    return nullptr;
}
} // namespace

std::unique_ptr<FreeTypeFace> InstalledFaces::openFaceJuceOpens(const juce::String& family,
                                                                const juce::String& style)
{
    auto listed = facesListedFor(family, style);
    // Only files ending in .ttf, .pfb, .pcf or .otf are kept.
    listed.erase(
        std::remove_if(listed.begin(), listed.end(),
                       [](const ListedFace& face)
                       { return !juce::File(face.location.path).hasFileExtension("ttf;pfb;pcf;otf"); }),
        listed.end());
    return openBestOf(std::move(listed), family, style);
}

std::unique_ptr<FreeTypeFace> InstalledFaces::openFaceInJucesFolders(const juce::String& family,
                                                                     const juce::String& style)
{
    return openBestOf(facesInJucesFolders(family, style), family, style);
}

InstalledFaces InstalledFaces::fallbacksFor(const juce::String& family, Weight weight)
{
    InstalledFaces installed;
    if (!fontconfigReady())
        return installed;

    auto* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.toRawUTF8()));
    // Adding sans-serif after the named family lets the sort run on into generic fallbacks; weight
    // and roman slant steer the ranking.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT,
                        weight == Weight::extraBold ? FC_WEIGHT_EXTRABOLD
                        : weight == Weight::bold    ? FC_WEIGHT_BOLD
                                                    : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    // The configuration and default substitutions complete the pattern, as fontconfig's matching
    // expects, before sorting.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    FcResult result = FcResultNoMatch;
    // Passing FcFalse keeps fonts whose coverage adds nothing new, so every sorted font is
    // considered here.
    if (auto* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result))
    {
        std::set<std::pair<juce::String, int>> seen;

        for (int i = 0; i < sorted->nfont; ++i)
        {
            auto* font = sorted->fonts[i];
            FcCharSet* characters = nullptr;

            // JUCE draws outlines only: bitmap fonts and colour (bitmap) emoji would draw nothing.
            if (!boolOf(font, FC_OUTLINE, false) || !boolOf(font, FC_SCALABLE, false) ||
                boolOf(font, FC_COLOR, false) ||
                FcPatternGetCharSet(font, FC_CHARSET, 0, &characters) != FcResultMatch ||
                characters == nullptr)
                continue;

            Location location{stringOf(font, FC_FILE), intOf(font, FC_INDEX, 0)};
            // A file and index pair seen before is skipped, so each face stays only at its first,
            // best-ranked position.
            if (location.path.isEmpty() || !seen.emplace(location.path, location.index).second)
                continue;

            // FcCharSetCopy takes a reference of its own, which release() later drops with
            // FcCharSetDestroy.
            installed.faces.push_back({std::move(location), FcCharSetCopy(characters)});
        }

        FcFontSetDestroy(sorted);
    }

    FcPatternDestroy(pattern);
    return installed;
}

InstalledFaces::~InstalledFaces()
{
    release();
}

InstalledFaces::InstalledFaces(InstalledFaces&& other) noexcept : faces(std::move(other.faces))
{
    // Clearing makes sure the moved-from object's destructor has no sets left to destroy.
    other.faces.clear();
}

InstalledFaces& InstalledFaces::operator=(InstalledFaces&& other) noexcept
{
    if (this != &other)
    {
        // This object's own references are dropped before it takes over the other's.
        release();
        faces = std::move(other.faces);
        other.faces.clear();
    }
    return *this;
}

void InstalledFaces::release() noexcept
{
    for (auto& face : faces)
        FcCharSetDestroy(face.characters);
    faces.clear();
}

bool InstalledFaces::covers(std::size_t face, juce::juce_wchar character) const
{
    // An index past the end gives false instead of reading outside the list.
    return face < faces.size() && FcCharSetHasChar(faces[face].characters, (FcChar32)character) == FcTrue;
}
} // namespace tesk::ui::fonts

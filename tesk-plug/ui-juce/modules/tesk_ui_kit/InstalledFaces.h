#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <memory>
#include <vector>

struct _FcCharSet;

namespace tesk::ui::fonts
{
class FreeTypeFace;

/** The outline fonts installed on the system, as fontconfig knows them: where a family's
    face is, and which faces to fall back to for characters a face lacks, with the
    characters each one covers (from fontconfig's cache, without opening the files).
    Message thread, or serialised by the owner. */
class InstalledFaces
{
public:
    /** A face inside a font file. */
    struct Location
    {
        juce::String path;
        int index = 0;
    };

    /** The face JUCE's own font list opens for `family` in `style`, opened: among the faces
        whose FreeType family is `family` (style `style`, else "Regular", else any), in files
        JUCE reads (.ttf, .pfb, .pcf, .otf), the lowest face index in the first path. Text
        drawn with it keeps the size and metrics JUCE has always given it. Null when none. */
    static std::unique_ptr<FreeTypeFace> openFaceJuceOpens(const juce::String& family,
                                                           const juce::String& style);

    /** The same face found without fontconfig, by opening every font file in the folders JUCE
        reads (JuceFontFolders): slow, for when fontconfig lists no fonts at all, as under a
        host whose own fontconfig setup names no font folders. Null when none. */
    static std::unique_ptr<FreeTypeFace> openFaceInJucesFolders(const juce::String& family,
                                                                const juce::String& style);

    enum class Weight
    {
        regular,
        bold,
        extraBold,
    };

    /** Every installed scalable outline face without colour glyphs, in the order fontconfig
        prefers them for upright text in `family` at `weight`. Empty when fontconfig cannot
        be initialised. */
    static InstalledFaces fallbacksFor(const juce::String& family, Weight weight);

    InstalledFaces() = default;
    ~InstalledFaces();
    InstalledFaces(InstalledFaces&&) noexcept;
    InstalledFaces& operator=(InstalledFaces&&) noexcept;
    InstalledFaces(const InstalledFaces&) = delete;
    InstalledFaces& operator=(const InstalledFaces&) = delete;

    std::size_t size() const noexcept { return faces.size(); }
    const Location& location(std::size_t face) const { return faces[face].location; }

    /** True when fontconfig lists `character` among those of face number `face`. */
    bool covers(std::size_t face, juce::juce_wchar character) const;

private:
    struct Face
    {
        Location location;
        _FcCharSet* characters = nullptr;
    };

    void release() noexcept;

    std::vector<Face> faces;
};
} // namespace tesk::ui::fonts

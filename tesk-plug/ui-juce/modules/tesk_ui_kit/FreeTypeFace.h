#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>
#include <memory>

struct FT_FaceRec_;

namespace tesk::ui::fonts
{
/** One face of a font file, read with FreeType: which glyph a character has, and each
    glyph's advance, outline and kerning in the face's own units. JUCE's FreeType typeface
    cannot tell whether a face has a character at all: it hands back the face's ".notdef"
    glyph instead, which many fonts leave empty. A fallback needs to know.
    Not thread-safe: the owner serialises the calls on one face. */
class FreeTypeFace
{
public:
    /** Face `faceIndex` of the font file at `path`; null when FreeType cannot open it or it
        has no scalable outlines. */
    static std::unique_ptr<FreeTypeFace> openFile(const juce::String& path, int faceIndex);

    /** The first face of a font file held in memory, which must outlive the face; null
        when FreeType cannot open it or it has no scalable outlines. */
    static std::unique_ptr<FreeTypeFace> openMemory(const void* data, std::size_t size);

    ~FreeTypeFace();
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;

    /** How many faces the face's file holds. */
    int faceCount() const;

    /** The family and style names as JUCE's own font list reads them. */
    juce::String family() const;
    juce::String style() const;

    /** The face's glyph for `character`, 0 when the face has none. */
    std::uint32_t glyphFor(juce::juce_wchar character) const;

    float unitsPerEm() const;
    /** Above the baseline, positive. */
    float ascender() const;
    /** Below the baseline, negative. */
    float descender() const;
    bool hasKerning() const;

    /** The glyph's horizontal advance in font units; 0 when it cannot be read. */
    float advance(std::uint32_t glyph) const;

    /** The kerning between two glyphs in font units; 0 when the face has none. */
    float kerning(std::uint32_t left, std::uint32_t right) const;

    /** Adds the glyph's outline to `path`, scaled by `scale` with y growing downwards and
        the origin on the baseline. False when the glyph has no outline to read. */
    bool addOutline(std::uint32_t glyph, float scale, juce::Path& path) const;

private:
    struct Library;

    FreeTypeFace(std::shared_ptr<Library> library, FT_FaceRec_* face);

    /** The opened face when `error` is 0 and it has scalable outlines (closed otherwise),
        with its Unicode character map selected. */
    static std::unique_ptr<FreeTypeFace> adopt(std::shared_ptr<Library> library, int error,
                                               FT_FaceRec_* opened);

    // A face may outlive the program's statics (JUCE's glyph caches hold typefaces until
    // they are torn down), so each one keeps the library alive.
    std::shared_ptr<Library> library;
    FT_FaceRec_* face;
};
} // namespace tesk::ui::fonts

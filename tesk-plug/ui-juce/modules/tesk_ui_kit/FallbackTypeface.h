#pragma once

#include "FreeTypeFace.h"
#include "InstalledFaces.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tesk::ui::fonts
{
/** A typeface that draws every character: each one with its primary face when that has
    it, else with the first installed face that has it (in the order of `fallbacks`),
    else, when no face has it, as an outlined box. Default-ignorable characters (joiners,
    variation selectors, direction marks) are zero-width and draw nothing; whitespace no
    face has draws as a blank as wide as a space.

    Fonts made from it are named `name` and `style`, so a font re-resolved by name (JUCE
    drops a font's typeface when its family or style changes) still finds the primary face.
    Metrics are the primary face's, as JUCE's own FreeType typeface gives them; a fallback
    glyph is scaled to the primary face's em, so scripts sit at one size. There is no
    shaping or bidirectional reordering: characters draw one glyph each, left to right.

    Glyph numbers name the face and the face's glyph, never a character: numbers from
    1 << 21 up, apart from every JUCE typeface's (which are characters below 0x110000), so
    JUCE's glyph cache, keyed by font name and glyph number, never mixes the two.
    Thread-safe. */
class FallbackTypeface : public juce::Typeface
{
public:
    FallbackTypeface(const juce::String& name, const juce::String& style,
                     std::unique_ptr<FreeTypeFace> primary, InstalledFaces fallbacks);
    ~FallbackTypeface() override;

    /** How a character is drawn. */
    struct Choice
    {
        enum class Kind
        {
            face,  ///< a glyph of the face named by `family` and `style`
            box,   ///< no face has it: an outlined box
            blank, ///< nothing drawn (zero-width, or whitespace no face has)
        };

        Kind kind = Kind::box;
        juce::String family, style;
        float advance = 0.0f; ///< at height 1
    };

    Choice choiceFor(juce::juce_wchar character);

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth(const juce::String& text) override;
    void getGlyphPositions(const juce::String& text, juce::Array<int>& glyphs,
                           juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph(int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph(int glyphNumber, const juce::AffineTransform& transform,
                                          float fontHeight) override;

private:
    struct Mapping
    {
        int glyph = 0;
        float advance = 0.0f;
    };

    /** Where a face's glyphs start in the glyph numbers: slot << kSlotShift. */
    static constexpr int kSlotShift = 21;
    static constexpr int kBoxSlot = 1;
    static constexpr int kPrimarySlot = 2;
    static constexpr int kMaxSlot = 1023;

    Mapping mappingFor(juce::juce_wchar character);
    Mapping resolve(juce::juce_wchar character);
    int slotCovering(juce::juce_wchar character);
    FreeTypeFace* faceInSlot(int slot) const;
    float scaleOfSlot(int slot) const;
    float kerningBetween(int leftGlyph, int rightGlyph) const;
    const juce::Path& outlineOf(int glyph);
    juce::Path makeOutline(int glyph) const;

    template <typename Visit> float layOut(const juce::String& text, Visit&& visit);

    std::mutex lock;
    InstalledFaces fallbacks;
    std::vector<std::unique_ptr<FreeTypeFace>> faces; ///< slot - kPrimarySlot
    std::vector<float> scales;                        ///< font units to height 1, per face
    std::vector<bool> kerned;                         ///< per face: it has kerning pairs
    std::vector<int> slotOfFallback;                  ///< per fallback: its slot, 0 not opened, -1 unusable
    float ascent = 0.8f;
    float em = 0.8f; ///< the primary face's em at height 1
    float spaceAdvance = 0.25f;
    std::array<Mapping, 128> asciiMappings{};
    std::array<bool, 128> asciiKnown{};
    std::unordered_map<juce::juce_wchar, Mapping> mappings;
    std::unordered_map<int, juce::Path> outlines;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FallbackTypeface)
};
} // namespace tesk::ui::fonts

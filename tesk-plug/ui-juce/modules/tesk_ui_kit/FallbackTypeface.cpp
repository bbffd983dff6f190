/*
 * A JUCE Typeface that draws each character from a primary FreeType face, or else from the first
 * installed fallback face that has it, or else as a blank or a hollow box. A glyph number packs a
 * slot in the bits above kSlotShift and the face's glyph index below them. Faces occupy slots from
 * kPrimarySlot upward, and kBoxSlot holds the two synthetic glyphs. Mappings and outlines are
 * cached, and fallback faces are opened only when first needed. Every public entry takes `lock`,
 * and the private helpers rely on it being held.
 */
#include "FallbackTypeface.h"

#include <utility>

namespace tesk::ui::fonts
{
namespace
{
// Inclusive bounds: {0x200B, 0x200F} covers five characters.
struct CodeRange
{
    juce::juce_wchar first, last;
};

// Unicode's Default_Ignorable_Code_Point: formatting characters that never show on their own.
constexpr CodeRange kDefaultIgnorable[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

constexpr CodeRange kWhitespace[] = {
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0}, {0x1680, 0x1680},
    {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

// Linear scan over the inclusive ranges.
template <std::size_t count> bool isIn(const CodeRange (&ranges)[count], juce::juce_wchar character)
{
    for (const auto& range : ranges)
        if (character >= range.first && character <= range.last)
            return true;
    return false;
}

// Both caches grow with the distinct characters and glyphs drawn; a hostile library of
// names could otherwise hold the whole of Unicode in memory.
constexpr std::size_t kMaxCachedMappings = 65536;
constexpr std::size_t kMaxCachedOutlines = 8192;

// Index within the box slot: 0 draws the hollow box, 1 draws nothing.
constexpr int kBoxGlyph = 0;
constexpr int kBlankGlyph = 1;

// The box, in ems of the primary face: a cap-height outline that reads as "a character
// is here" at every size.
constexpr float kBoxAdvance = 0.62f;
constexpr float kBoxLeft = 0.08f;
constexpr float kBoxWidth = 0.46f;
constexpr float kBoxHeight = 0.72f;
constexpr float kBoxStroke = 0.08f;
} // namespace

// slotOfFallback holds one entry per installed face: 0 means not opened yet, -1 means it could not
// be used, and any other value is its slot.
FallbackTypeface::FallbackTypeface(const juce::String& typefaceName, const juce::String& typefaceStyle,
                                   std::unique_ptr<FreeTypeFace> primary, InstalledFaces installed)
    : juce::Typeface(typefaceName, typefaceStyle), fallbacks(std::move(installed)),
      slotOfFallback(fallbacks.size(), 0)
{
    jassert(primary != nullptr);

    // JUCE's own FreeType typeface measures a face by ascender minus descender: so does this.
    const auto unitScale = 1.0f / (primary->ascender() - primary->descender());
    ascent = primary->ascender() * unitScale;
    em = primary->unitsPerEm() * unitScale;

    // Glyph 0 is the missing glyph. With no space glyph, a space is a quarter em wide.
    if (const auto space = primary->glyphFor(' '); space != 0)
        spaceAdvance = primary->advance(space) * unitScale;
    else
        spaceAdvance = 0.25f * em;

    // kerned, faces and scales are parallel vectors indexed by slot - kPrimarySlot. The primary
    // face goes first, so it occupies kPrimarySlot.
    kerned.push_back(primary->hasKerning());
    faces.push_back(std::move(primary));
    scales.push_back(unitScale);
}

FallbackTypeface::~FallbackTypeface() = default;

float FallbackTypeface::getAscent() const
{
    return ascent;
}

float FallbackTypeface::getDescent() const
{
    // Descent is whatever remains of the unit height, so ascent + descent = 1.
    return 1.0f - ascent;
}

float FallbackTypeface::getHeightToPointsFactor() const
{
    return ascent;
}

// Reports what draws a character (a face's family and style, the box, or a blank) and its advance,
// without exposing the glyph number.
FallbackTypeface::Choice FallbackTypeface::choiceFor(juce::juce_wchar character)
{
    const std::lock_guard guard(lock);
    const auto mapping = mappingFor(character);
    const auto slot = mapping.glyph >> kSlotShift;

    Choice choice;
    choice.advance = mapping.advance;

    if (slot == kBoxSlot)
    {
        choice.kind =
            (mapping.glyph & ((1 << kSlotShift) - 1)) == kBoxGlyph ? Choice::Kind::box : Choice::Kind::blank;
        return choice;
    }

    const auto* face = faceInSlot(slot);
    choice.kind = Choice::Kind::face;
    choice.family = face->family();
    choice.style = face->style();
    return choice;
}

float FallbackTypeface::getStringWidth(const juce::String& text)
{
    const std::lock_guard guard(lock);
    // The no-op visitor makes layOut only measure.
    return layOut(text, [](int, float) {});
}

void FallbackTypeface::getGlyphPositions(const juce::String& text, juce::Array<int>& glyphs,
                                         juce::Array<float>& xOffsets)
{
    const std::lock_guard guard(lock);
    const auto width = layOut(text,
                              [&](int glyph, float x)
                              {
                                  glyphs.add(glyph);
                                  xOffsets.add(x);
                              });
    // xOffsets ends with one entry more than glyphs: the end position. For empty text that gives
    // glyphs {} and xOffsets {0}.
    xOffsets.add(width);
}

bool FallbackTypeface::getOutlineForGlyph(int glyphNumber, juce::Path& path)
{
    const std::lock_guard guard(lock);
    const auto slot = glyphNumber >> kSlotShift;
    // Refuses glyph numbers whose slot holds no face, leaving `path` untouched.
    if (slot != kBoxSlot && faceInSlot(slot) == nullptr)
        return false;

    path = outlineOf(glyphNumber);
    return true;
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph(int glyphNumber,
                                                        const juce::AffineTransform& transform, float)
{
    const std::lock_guard guard(lock);
    const auto slot = glyphNumber >> kSlotShift;
    if (slot != kBoxSlot && faceInSlot(slot) == nullptr)
        return nullptr;

    // Unhinted, as JUCE's own FreeType typeface draws.
    const auto& outline = outlineOf(glyphNumber);
    // The blank glyph and glyphs with no contours produce no edge table.
    if (outline.isEmpty())
        return nullptr;

    // The caller takes ownership of the new table.
    return new juce::EdgeTable(
        outline.getBoundsTransformed(transform).getSmallestIntegerContainer().expanded(1, 0), outline,
        transform);
}

// Each glyph's pen position is the sum of the advances before it, plus the kerning of each
// neighbouring pair. Returns the total width including the last advance. Example: advances 0.5 and
// 0.6 with kerning -0.05 put the second glyph at 0.45, for a width of 1.05.
template <typename Visit> float FallbackTypeface::layOut(const juce::String& text, Visit&& visit)
{
    float x = 0.0f;
    Mapping previous;
    bool first = true;

    for (auto t = text.getCharPointer(); !t.isEmpty();)
    {
        const auto mapping = mappingFor(t.getAndAdvance());

        if (!first)
            x += previous.advance + kerningBetween(previous.glyph, mapping.glyph);

        visit(mapping.glyph, x);
        previous = mapping;
        first = false;
    }

    // Empty text is 0 wide.
    return first ? 0.0f : x + previous.advance;
}

// ASCII mappings live in a fixed array with a flag for each entry that has been resolved. Other
// characters go into a map, which is emptied whole when it reaches its cap; that keeps memory
// bounded at the cost of resolving characters again.
FallbackTypeface::Mapping FallbackTypeface::mappingFor(juce::juce_wchar character)
{
    if (character >= 0 && character < 128)
    {
        const auto index = (std::size_t)character;
        if (!asciiKnown[index])
        {
            asciiMappings[index] = resolve(character);
            asciiKnown[index] = true;
        }
        return asciiMappings[index];
    }

    if (const auto known = mappings.find(character); known != mappings.end())
        return known->second;

    if (mappings.size() >= kMaxCachedMappings)
        mappings.clear();

    const auto mapping = resolve(character);
    mappings.emplace(character, mapping);
    return mapping;
}

// Resolution order: default-ignorable characters become a zero-width blank even when a face has
// them. Otherwise the primary face, then the fallbacks. Whitespace that no face has becomes a
// blank one space wide; anything else becomes the box, 0.62 em wide.
FallbackTypeface::Mapping FallbackTypeface::resolve(juce::juce_wchar character)
{
    const auto boxSlotGlyph = [](int glyph) { return (kBoxSlot << kSlotShift) | glyph; };

    if (isIn(kDefaultIgnorable, character))
        return {boxSlotGlyph(kBlankGlyph), 0.0f};

    auto slot = faces.front()->glyphFor(character) != 0 ? kPrimarySlot : slotCovering(character);

    // A slot of 0 means no face has the character.
    if (slot != 0)
    {
        const auto* face = faceInSlot(slot);
        const auto glyph = face->glyphFor(character);
        // The face's advance is converted into this typeface's units by its slot's scale.
        return {(slot << kSlotShift) | (int)glyph, face->advance(glyph) * scaleOfSlot(slot)};
    }

    if (isIn(kWhitespace, character))
        return {boxSlotGlyph(kBlankGlyph), spaceAdvance};

    return {boxSlotGlyph(kBoxGlyph), kBoxAdvance * em};
}

// Tries fallbacks in their given order, opening each one the first time it claims a character.
// Once another face would pass kMaxSlot, or an open fails, that fallback is marked -1 and skipped
// from then on.
int FallbackTypeface::slotCovering(juce::juce_wchar character)
{
    for (std::size_t i = 0; i < fallbacks.size(); ++i)
    {
        if (slotOfFallback[i] < 0 || !fallbacks.covers(i, character))
            continue;

        if (slotOfFallback[i] == 0)
        {
            const auto& location = fallbacks.location(i);
            auto face = (int)faces.size() + kPrimarySlot <= kMaxSlot
                            ? FreeTypeFace::openFile(location.path, location.index)
                            : nullptr;

            if (face == nullptr)
            {
                slotOfFallback[i] = -1;
                continue;
            }

            // Scaled to the primary face's em, so a fallback script sits at the same size.
            scales.push_back(em / face->unitsPerEm());
            kerned.push_back(face->hasKerning());
            faces.push_back(std::move(face));
            slotOfFallback[i] = (int)faces.size() - 1 + kPrimarySlot;
        }

        // fontconfig's list and the face's own character map can disagree.
        if (faceInSlot(slotOfFallback[i])->glyphFor(character) != 0)
            return slotOfFallback[i];
    }

    // 0 tells resolve that nothing covers the character.
    return 0;
}

FreeTypeFace* FallbackTypeface::faceInSlot(int slot) const
{
    const auto index = slot - kPrimarySlot;
    // Returns null for any slot with no opened face.
    return index >= 0 && index < (int)faces.size() ? faces[(std::size_t)index].get() : nullptr;
}

float FallbackTypeface::scaleOfSlot(int slot) const
{
    // Callers pass only slots that hold a face.
    return scales[(std::size_t)(slot - kPrimarySlot)];
}

float FallbackTypeface::kerningBetween(int leftGlyph, int rightGlyph) const
{
    const auto slot = leftGlyph >> kSlotShift;
    // Kerning applies only between two glyphs of the same face, in a slot at or above
    // kPrimarySlot, and only when that face has kerning. Any other pair gets 0.
    if (slot != (rightGlyph >> kSlotShift) || slot < kPrimarySlot ||
        !kerned[(std::size_t)(slot - kPrimarySlot)])
        return 0.0f;

    constexpr int indexMask = (1 << kSlotShift) - 1;
    return faceInSlot(slot)->kerning((std::uint32_t)(leftGlyph & indexMask),
                                     (std::uint32_t)(rightGlyph & indexMask)) *
           scaleOfSlot(slot);
}

// Returns a reference into the cache. Because the cache is cleared whole at its cap, the reference
// stays valid only until the next outlineOf call.
const juce::Path& FallbackTypeface::outlineOf(int glyph)
{
    if (const auto known = outlines.find(glyph); known != outlines.end())
        return known->second;

    if (outlines.size() >= kMaxCachedOutlines)
        outlines.clear();

    return outlines.emplace(glyph, makeOutline(glyph)).first->second;
}

juce::Path FallbackTypeface::makeOutline(int glyph) const
{
    const auto slot = glyph >> kSlotShift;
    const auto index = glyph & ((1 << kSlotShift) - 1);
    juce::Path outline;

    if (slot == kBoxSlot)
    {
        if (index == kBoxGlyph)
        {
            const auto stroke = kBoxStroke * em;
            // Example at em 1: the outer rectangle spans x 0.08 to 0.54 and rises 0.72 above the
            // baseline (negative y). The inner rectangle is inset by 0.08, and even-odd filling
            // leaves only the frame between them.
            const juce::Rectangle<float> box(kBoxLeft * em, -kBoxHeight * em, kBoxWidth * em,
                                             kBoxHeight * em);
            outline.addRectangle(box);
            outline.addRectangle(box.reduced(stroke));
            outline.setUsingNonZeroWinding(false);
        }
        // The blank glyph gets an empty path.
        return outline;
    }

    // A slot with no face yields an empty outline.
    if (const auto* face = faceInSlot(slot))
        face->addOutline((std::uint32_t)index, scaleOfSlot(slot), outline);

    return outline;
}
} // namespace tesk::ui::fonts

/*
 * Wraps one FreeType face. It opens the face from a file or from memory on a shared,
 * reference-counted library and refuses faces without scalable outlines. It then reads glyph
 * indices, advances, kerning and outlines, all in font units. Every face holds a shared_ptr to
 * Library, so the FT_Library lives until the last face is closed. Opening a face and FT_Done_Face
 * both run under Library::lock, while per-face queries rely on the owner to serialise them.
 * Outlines become juce::Path segments through the OutlineSink callbacks, which scale each point
 * and flip y.
 */
#include "FreeTypeFace.h"
#include "ResidentFontLibraries.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include <mutex>

namespace tesk::ui::fonts
{
namespace
{
// The same load flags as JUCE's own FreeType typeface, so a face draws here exactly as it
// does there: outlines in font units, no hinting, no embedded bitmaps.
constexpr FT_Int32 kLoadFlags =
    FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING;

bool isUsable(FT_Face face)
{
    // A positive em and ascender above descender rule out faces whose metrics cannot give a
    // height; a bitmap-only face fails FT_IS_SCALABLE.
    return face != nullptr && FT_IS_SCALABLE(face) && face->units_per_EM > 0 &&
           face->ascender > face->descender;
}

struct OutlineSink
{
    juce::Path& path;
    float scale;

    // FreeType's y grows upwards and JUCE's downwards, so y is negated: (100, 700) at scale 0.001
    // becomes (0.1, -0.7), above the baseline.
    juce::Point<float> point(const FT_Vector* v) const { return {scale * (float)v->x, -scale * (float)v->y}; }

    static OutlineSink& of(void* user) { return *static_cast<OutlineSink*>(user); }

    static int moveTo(const FT_Vector* to, void* user)
    {
        auto& sink = of(user);
        // Each new contour closes the one before it, keeping every FreeType contour a closed
        // subpath.
        sink.path.closeSubPath();
        sink.path.startNewSubPath(sink.point(to));
        // Returning 0 tells FT_Outline_Decompose to carry on; a nonzero value would stop the walk.
        return 0;
    }

    static int lineTo(const FT_Vector* to, void* user)
    {
        auto& sink = of(user);
        sink.path.lineTo(sink.point(to));
        return 0;
    }

    static int conicTo(const FT_Vector* control, const FT_Vector* to, void* user)
    {
        auto& sink = of(user);
        // FreeType's conic segments are quadratic Béziers, so they map straight onto quadraticTo.
        sink.path.quadraticTo(sink.point(control), sink.point(to));
        return 0;
    }

    static int cubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
    {
        auto& sink = of(user);
        sink.path.cubicTo(sink.point(control1), sink.point(control2), sink.point(to));
        return 0;
    }
};
} // namespace

/** FreeType's library object, shared by every face. Opening and closing faces on it must
    not run concurrently: `lock` serialises them. */
struct FreeTypeFace::Library
{
    Library()
    {
        ResidentFontLibraries::keep();
        // If initialisation fails, handle stays null, and openFile and openMemory then report an
        // error without calling FreeType.
        FT_Init_FreeType(&handle);
    }
    ~Library()
    {
        if (handle != nullptr)
            FT_Done_FreeType(handle);
    }

    /** The library every open face shares, made anew once the last face has gone, so it is
        released with the faces rather than at the end of the program. */
    static std::shared_ptr<Library> shared()
    {
        static std::mutex creation;
        // The weak_ptr does not keep the library alive. Once every face has been closed, the next
        // call builds a fresh one.
        static std::weak_ptr<Library> current;

        const std::lock_guard guard(creation);
        auto library = current.lock();
        if (library == nullptr)
        {
            library = std::make_shared<Library>();
            current = library;
        }
        return library;
    }

    FT_Library handle = nullptr;
    std::mutex lock;
};

FreeTypeFace::FreeTypeFace(std::shared_ptr<Library> sharedLibrary, FT_FaceRec_* openedFace)
    : library(std::move(sharedLibrary)), face(openedFace)
{
}

std::unique_ptr<FreeTypeFace> FreeTypeFace::adopt(std::shared_ptr<Library> library, int error,
                                                  FT_FaceRec_* opened)
{
    if (error == 0 && isUsable(opened))
    {
        // The Unicode map is preferred. A face without one falls back to its first charmap, and
        // glyphFor then reads character codes through that map.
        if (FT_Select_Charmap(opened, FT_ENCODING_UNICODE) != 0 && opened->num_charmaps > 0)
            FT_Set_Charmap(opened, opened->charmaps[0]);
        return std::unique_ptr<FreeTypeFace>(new FreeTypeFace(std::move(library), opened));
    }

    // A failed open leaves nothing to close. An opened but unusable face is closed under the
    // library lock, like every other open and close.
    if (error == 0)
    {
        const std::lock_guard guard(library->lock);
        FT_Done_Face(opened);
    }
    return nullptr;
}

FreeTypeFace::~FreeTypeFace()
{
    // The library member outlives this body, so its lock and handle are still valid while the face
    // is closed.
    const std::lock_guard guard(library->lock);
    FT_Done_Face(face);
}

std::unique_ptr<FreeTypeFace> FreeTypeFace::openFile(const juce::String& path, int faceIndex)
{
    auto library = Library::shared();
    FT_Face opened = nullptr;
    // Starting nonzero makes a library that failed to initialise reach adopt as a failed open.
    FT_Error error = 1;
    {
        const std::lock_guard guard(library->lock);
        if (library->handle != nullptr)
            error = FT_New_Face(library->handle, path.toRawUTF8(), faceIndex, &opened);
    }
    return adopt(std::move(library), error, opened);
}

std::unique_ptr<FreeTypeFace> FreeTypeFace::openMemory(const void* data, std::size_t size)
{
    auto library = Library::shared();
    FT_Face opened = nullptr;
    FT_Error error = 1;
    {
        const std::lock_guard guard(library->lock);
        if (library->handle != nullptr)
            error = FT_New_Memory_Face(library->handle, static_cast<const FT_Byte*>(data), (FT_Long)size, 0,
                                       &opened);
    }
    return adopt(std::move(library), error, opened);
}

int FreeTypeFace::faceCount() const
{
    // The count covers every face in the file, which lets callers open each index in turn.
    return (int)face->num_faces;
}

juce::String FreeTypeFace::family() const
{
    // A missing name becomes an empty string.
    return juce::String::fromUTF8(face->family_name != nullptr ? face->family_name : "");
}

juce::String FreeTypeFace::style() const
{
    return juce::String::fromUTF8(face->style_name != nullptr ? face->style_name : "");
}

std::uint32_t FreeTypeFace::glyphFor(juce::juce_wchar character) const
{
    // Index 0 is FreeType's missing glyph, so 0 means the face lacks the character.
    return (std::uint32_t)FT_Get_Char_Index(face, (FT_ULong)character);
}

float FreeTypeFace::unitsPerEm() const
{
    return (float)face->units_per_EM;
}

float FreeTypeFace::ascender() const
{
    return (float)face->ascender;
}

float FreeTypeFace::descender() const
{
    return (float)face->descender;
}

bool FreeTypeFace::hasKerning() const
{
    return FT_HAS_KERNING(face);
}

float FreeTypeFace::advance(std::uint32_t glyph) const
{
    FT_Fixed advance = 0;
    // With FT_LOAD_NO_SCALE in the flags, the advance comes back in font units, not 16.16 pixels;
    // a read error gives 0.
    if (FT_Get_Advance(face, glyph, kLoadFlags, &advance) != 0)
        return 0.0f;
    return (float)advance;
}

float FreeTypeFace::kerning(std::uint32_t left, std::uint32_t right) const
{
    FT_Vector kerning{};
    // Unscaled kerning is in font units; only x is kept because glyphs are laid out horizontally.
    if (!hasKerning() || FT_Get_Kerning(face, left, right, FT_KERNING_UNSCALED, &kerning) != 0)
        return 0.0f;
    return (float)kerning.x;
}

bool FreeTypeFace::addOutline(std::uint32_t glyph, float scale, juce::Path& path) const
{
    // Only outline-format glyphs can be decomposed; any other format is refused.
    if (FT_Load_Glyph(face, glyph, kLoadFlags) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;

    FT_Outline_Funcs funcs{};
    funcs.move_to = &OutlineSink::moveTo;
    funcs.line_to = &OutlineSink::lineTo;
    funcs.conic_to = &OutlineSink::conicTo;
    funcs.cubic_to = &OutlineSink::cubicTo;

    OutlineSink sink{path, scale};
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink) != 0)
        return false;

    // The last contour has no moveTo after it, so it is closed here.
    path.closeSubPath();
    return true;
}
} // namespace tesk::ui::fonts

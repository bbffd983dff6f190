#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

/** The two faces of the framework's overlays: an embedded display face for titles and
    the system's sans-serif for everything else. On Linux both draw every character: what
    the face lacks comes from the first installed font that has it (see FallbackTypeface),
    and a character no font has draws as a box. Message thread only. */
namespace tesk::ui::fonts
{
/** The TrueType file of Baloo 2 ExtraBold (SIL Open Font License), compiled into the
    program at build time from fonts/Baloo2_800ExtraBold.ttf of this module. */
extern const unsigned char tesk_baloo2_extrabold_ttf[];
extern const std::size_t tesk_baloo2_extrabold_ttf_size;

/** The one typeface made from the embedded file, however many fonts are made from it:
    created on first use and released when JUCE shuts down (KitTypefaces), then made again if
    JUCE is initialised anew. On Linux it falls back to the installed fonts for the scripts
    Baloo 2 lacks. */
juce::Typeface::Ptr baloo2ExtraBold();

/** The title face at `height`. */
juce::Font title(float height);

/** The family of body text. "Helvetica Neue" on macOS. Elsewhere, resolved once from
    what is installed: "Helvetica Neue", else "Nimbus Sans" (a Helvetica-metric clone),
    else "Liberation Sans", else JUCE's default sans-serif; that family also becomes
    JUCE's fallback font. */
const juce::String& bodyFamily();

/** The typeface of body text, with the style "Bold" or "Regular", made once per style while
    JUCE is initialised (KitTypefaces). On Linux it draws every character (FallbackTypeface)
    and is named bodyTypefaceName(): with the family's face, which is found in the folders
    JUCE reads when fontconfig lists no fonts, else the best installed face, else the
    embedded title face when no font is installed at all. Null elsewhere, so that fonts fall
    back to the system's. */
juce::Typeface::Ptr bodyTypeface(bool bold);

/** The name of fonts made from bodyTypeface: bodyFamily() followed by " (all scripts)".
    JUCE caches glyphs and laid-out text by a font's name, style and size, not by its
    typeface: a font of the installed family by its own name must not share them. */
const juce::String& bodyTypefaceName();

/** Body text at `height`, style "Bold" or "Regular". */
juce::Font body(float height, bool bold = false);

/** The kit's typeface for a font resolved by name: bodyTypeface for bodyTypefaceName() and
    bodyFamily() (bold for a bold style), baloo2ExtraBold for its own family; null for every
    other family. For a look-and-feel's getTypefaceForFont, which JUCE asks, on the default
    look-and-feel, whenever a font has no typeface yet or has changed its family or style. */
juce::Typeface::Ptr typefaceFor(const juce::Font& font);
} // namespace tesk::ui::fonts

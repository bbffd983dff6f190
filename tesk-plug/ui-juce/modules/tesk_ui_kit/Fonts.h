#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

/** The two faces of the framework's overlays: an embedded display face for titles and
    the system's sans-serif for everything else. Message thread only. */
namespace tesk::ui::fonts
{
/** The TrueType file of Baloo 2 ExtraBold (SIL Open Font License), compiled into the
    program at build time from fonts/Baloo2_800ExtraBold.ttf of this module. */
extern const unsigned char tesk_baloo2_extrabold_ttf[];
extern const std::size_t tesk_baloo2_extrabold_ttf_size;

/** The one typeface made from the embedded file, created on first use and kept until
    the program ends, however many fonts are made from it. */
juce::Typeface::Ptr baloo2ExtraBold();

/** The title face at `height`. */
juce::Font title(float height);

/** The family of body text. "Helvetica Neue" on macOS. Elsewhere, resolved once from
    what is installed: "Helvetica Neue", else "Nimbus Sans" (a Helvetica-metric clone),
    else "Liberation Sans", else JUCE's default sans-serif; that family also becomes
    JUCE's fallback font, so a missing glyph never draws nothing. */
const juce::String& bodyFamily();

/** Body text at `height`, style "Bold" or "Regular". */
juce::Font body(float height, bool bold = false);
} // namespace tesk::ui::fonts

#pragma once

#include <juce_core/juce_core.h>

namespace tesk::ui::fonts
{
/** The folders JUCE's own font list reads on Linux. JUCE finds its fonts there itself, not
    through fontconfig, so it still finds them where a host's fontconfig setup lists none. */
class JuceFontFolders
{
public:
    /** As JUCE reads them: the folders in JUCE_FONT_PATH (separated by ';' or ','), else
        the <dir> entries of the first fonts.conf JUCE finds (those with prefix "xdg" under
        XDG_DATA_HOME, by default ~/.local/share), else /usr/X11R6/lib/X11/fonts; without
        duplicates. */
    static juce::Array<juce::File> list();

    /** Every file in those folders and below that JUCE reads as a font (.ttf, .pfb, .pcf, .otf). */
    static juce::Array<juce::File> fontFiles();
};
} // namespace tesk::ui::fonts

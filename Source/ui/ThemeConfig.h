#pragma once

#include <juce_graphics/juce_graphics.h>

namespace shaper::theme
{
/** The user's theme choice: three band accents and a dark or light base. The editor
    derives every colour role from it; it is kept per user in the settings file. */
struct ThemeConfig
{
    juce::Colour low{0xff1a73ffu};
    juce::Colour mid{0xffff2d78u};
    juce::Colour high{0xff00cc44u};
    bool dark = true;

    bool isDefault() const;

    /** The settings-file form: an object with "low", "mid", "high" and "mode". Anything
        unusable in it falls back to the default of that field. */
    static ThemeConfig fromVar(const juce::var& value);
    juce::var toVar() const;
};
} // namespace shaper::theme

#pragma once

#include "ThemeConfig.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The editor's themes: three band accents and a dark or light mode (ThemeConfig) turned
    into every colour role of TeskShaperLookAndFeel, with the ink roles corrected to stay
    legible. The current theme and the roles are process-wide; every open editor repaints
    in a theme one of them applied. Message thread only. */
namespace shaper::theme
{
/** A ready-made theme. */
struct ThemePreset
{
    const char* name;
    juce::Colour low, mid, high;
    bool dark;

    ThemeConfig toConfig() const { return {low, mid, high, dark}; }
};

/** The process-wide current theme; the default ThemeConfig until a theme is applied. */
ThemeConfig& currentThemeConfig();

/** Makes `config` the current theme and derives the roles from it. Saves nothing: the
    settings file is the editor's to write (SettingsIO::saveThemeConfig). */
void applyThemeConfig(const ThemeConfig& config);

/** Rewrites every colour role of TeskShaperLookAndFeel from `config`: a fixed dark or
    light base, the band accents as chosen, and text, ink and error roles raised to 4.5:1
    (graphics roles to 3:1) against the surface they are drawn on. It does not touch any
    look-and-feel's colour table: call TeskShaperLookAndFeel::applyThemeColours after. */
void deriveTheme(const ThemeConfig& config);

/** The eight ready-made themes, "Tesk" (the default) first. */
const std::vector<ThemePreset>& themePresets();

/** The kit's contrast helpers (tesk::ui), the same functions under the editor's names. */
float contrastRatio(juce::Colour a, juce::Colour b) noexcept;
juce::Colour readableInk(juce::Colour background) noexcept;
juce::Colour ensureContrast(juce::Colour foreground, juce::Colour background, float minRatio) noexcept;
} // namespace shaper::theme

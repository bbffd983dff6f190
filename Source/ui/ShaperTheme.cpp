/*
 * Turns a ThemeConfig into the static colour roles of TeskShaperLookAndFeel. deriveTheme picks one
 * of two fixed bases by the dark flag and copies its colours. It derives the raised panel, border,
 * muted and dim-accent roles from that base, copies the three band accents, and passes each ink
 * role through ensureContrast against the surface it is drawn on. applyThemeConfig records the
 * config in the process-wide currentThemeConfig before deriving, so the stored theme and the roles
 * agree.
 */
#include "ShaperTheme.h"

#include "TeskShaperLookAndFeel.h"

#include <tesk_ui_kit/tesk_ui_kit.h>

namespace shaper::theme
{
namespace
{
/** The colours a theme starts from before the accents and the contrast corrections. */
struct ThemeBase
{
    juce::Colour background, canvas, panel, grid, track, surface, border, text, shadow, popout, error,
        scopeInput, scopeDetect;
    // These replace the mid accent's own saturation and brightness to give kAccentDim, so the dim
    // accent keeps the mid hue at a level fixed by the mode.
    float accentDimSaturation, accentDimBrightness;
};

// Both bases are function-local statics built on first use and returned by reference; the dark
// flag alone chooses between them.
const ThemeBase& baseFor(bool dark)
{
    static const ThemeBase darkBase{juce::Colour(0xff141414u),
                                    juce::Colour(0xff0a0a0au),
                                    juce::Colour(0xff1e1e1eu),
                                    juce::Colour(0xff222222u),
                                    juce::Colour(0xff444444u),
                                    juce::Colour(0xfff8f5f0u),
                                    juce::Colour(0xff000000u),
                                    juce::Colour(0xffedededu),
                                    juce::Colour(0xff000000u),
                                    juce::Colour(0xff32323au),
                                    juce::Colour(0xffff6666u),
                                    juce::Colour(0xff4a4a4au),
                                    juce::Colour(0xffffb020u),
                                    0.85f,
                                    0.30f};
    static const ThemeBase lightBase{juce::Colour(0xffefede8u),
                                     juce::Colour(0xfffcfbf8u),
                                     juce::Colour(0xffffffffu),
                                     juce::Colour(0xffd6d3ccu),
                                     juce::Colour(0xffbdbab3u),
                                     juce::Colour(0xffffffffu),
                                     juce::Colour(0xff141419u),
                                     juce::Colour(0xff141419u),
                                     juce::Colour(0xff141419u),
                                     juce::Colour(0xffffffffu),
                                     juce::Colour(0xffc42b2bu),
                                     juce::Colour(0xffb0ada6u),
                                     juce::Colour(0xffb35c00u),
                                     0.35f,
                                     0.92f};
    return dark ? darkBase : lightBase;
}
} // namespace

// Default-constructed on the first call; callers get a writable reference, so assigning through it
// changes the theme every later caller reads.
ThemeConfig& currentThemeConfig()
{
    static ThemeConfig current;
    return current;
}

void applyThemeConfig(const ThemeConfig& config)
{
    // Stored before deriving; deriveTheme on its own leaves the current config untouched.
    currentThemeConfig() = config;
    deriveTheme(config);
}

void deriveTheme(const ThemeConfig& config)
{
    using LF = TeskShaperLookAndFeel;
    const auto& base = baseFor(config.dark);

    LF::kBackground = base.background;
    LF::kCanvasBg = base.canvas;
    LF::kPanel = base.panel;
    // Raised panel and border are brightened in dark mode and darkened in light mode, by 5% and
    // 18%, so both always step away from the panel.
    LF::kPanelRaised = config.dark ? base.panel.brighter(0.05f) : base.panel.darker(0.05f);
    LF::kPanelBorder = config.dark ? base.panel.brighter(0.18f) : base.panel.darker(0.18f);

    LF::kGrid = base.grid;
    LF::kTrack = base.track;
    LF::kSurface = base.surface;
    LF::kBorder = base.border;
    LF::kShadow = base.shadow;
    LF::kPopout = base.popout;
    LF::kPopoutInk = readableInk(base.popout);

    LF::kTextPrimary = ensureContrast(base.text, base.background, 4.5f);
    // Muted text starts 45% of the way from the text colour to the background and is then pushed
    // back until it reaches 4.5:1 again, so it is dimmer than the text but never below the text
    // threshold.
    LF::kTextMuted =
        ensureContrast(base.text.interpolatedWith(base.background, 0.45f), base.background, 4.5f);
    LF::kTextBody = ensureContrast(base.text.interpolatedWith(base.panel, 0.2f), base.panel, 4.5f);
    LF::kAccentDim =
        config.mid.withSaturation(base.accentDimSaturation).withBrightness(base.accentDimBrightness);
    LF::kError = ensureContrast(base.error, base.panel, 4.5f);

    // Ink and the playhead are checked against the canvas rather than the background; the scope's
    // detect trace only needs the 3:1 graphics threshold.
    LF::kInk = ensureContrast(base.text, base.canvas, 4.5f);
    LF::kPlayhead = LF::kInk;
    LF::kScopeInput = base.scopeInput;
    LF::kScopeDetect = ensureContrast(base.scopeDetect, base.canvas, 3.0f);

    LF::kAccentLow = config.low;
    LF::kAccentMid = config.mid;
    LF::kAccentHigh = config.high;
    // kAccent is the mid colour as chosen and is not corrected; only kAccentInk, the accent used
    // as ink, is raised to 3:1 against the background.
    LF::kAccent = config.mid;
    LF::kAccentInk = ensureContrast(config.mid, base.background, 3.0f);
}

const std::vector<ThemePreset>& themePresets()
{
    // The panel lays its chips out in this order, four per row.
    static const std::vector<ThemePreset> presets{
        {"Tesk", juce::Colour(0xff1a73ffu), juce::Colour(0xffff2d78u), juce::Colour(0xff00cc44u), true},
        {"Void", juce::Colour(0xff6c6cffu), juce::Colour(0xffb388ffu), juce::Colour(0xff7df9ffu), true},
        {"Nord", juce::Colour(0xff81a1c1u), juce::Colour(0xff88c0d0u), juce::Colour(0xffa3be8cu), true},
        {"Gruvbox", juce::Colour(0xff83a598u), juce::Colour(0xfffe8019u), juce::Colour(0xffb8bb26u), true},
        {"Sunset", juce::Colour(0xffff6b6bu), juce::Colour(0xffffd93du), juce::Colour(0xffff8cc8u), true},
        {"Mono", juce::Colour(0xff9a9a9au), juce::Colour(0xffe6e6e6u), juce::Colour(0xff6e6e6eu), true},
        {"Paper", juce::Colour(0xff2f6f4fu), juce::Colour(0xffd6453du), juce::Colour(0xff8a5a00u), false},
        {"Daylight", juce::Colour(0xff2563ebu), juce::Colour(0xffd62d6bu), juce::Colour(0xff0f7a3du), false},
    };
    return presets;
}

float contrastRatio(juce::Colour a, juce::Colour b) noexcept
{
    return tesk::ui::contrastRatio(a, b);
}

juce::Colour readableInk(juce::Colour background) noexcept
{
    return tesk::ui::readableInk(background);
}

juce::Colour ensureContrast(juce::Colour foreground, juce::Colour background, float minRatio) noexcept
{
    return tesk::ui::ensureContrast(foreground, background, minRatio);
}
} // namespace shaper::theme

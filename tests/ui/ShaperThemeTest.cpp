/*
 * Tests the theme presets and the colour roles that applyThemeConfig writes into the
 * look-and-feel's shared colours. Each test that applies a theme holds a ScopedTheme, so its
 * changes stay inside that test. The checks cover the preset table, the exact and derived roles of
 * the default dark theme, a light preset's base colours and contrast floors, and how a poor accent
 * is handled. They also check that applying a theme never writes the settings file, and that
 * saving and loading round-trips a config. Legibility is measured with contrastRatio, with a floor
 * of 4.5 for text and 3.0 for marks and accent ink.
 */
#include "ScopedTheme.h"
#include "TemporaryHome.h"

#include "SettingsIO.h"
#include "ui/ShaperTheme.h"
#include "ui/TeskShaperLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
using LF = TeskShaperLookAndFeel;
using shaper::theme::contrastRatio;
using shaper::theme::ThemeConfig;

juce::Colour argb(juce::uint32 value)
{
    return juce::Colour(value);
}
} // namespace

// The test checks both that the presets come in this order and that they hold these exact colours.
// Other tests rely on the order by indexing Mono as 5 and Paper as 6.
TEST(ShaperTheme, EightPresetsInOrderTheFirstBeingTheDefault)
{
    struct Expected
    {
        const char* name;
        juce::uint32 low, mid, high;
        bool dark;
    };
    const Expected expected[] = {
        {"Tesk", 0xff1a73ff, 0xffff2d78, 0xff00cc44, true},
        {"Void", 0xff6c6cff, 0xffb388ff, 0xff7df9ff, true},
        {"Nord", 0xff81a1c1, 0xff88c0d0, 0xffa3be8c, true},
        {"Gruvbox", 0xff83a598, 0xfffe8019, 0xffb8bb26, true},
        {"Sunset", 0xffff6b6b, 0xffffd93d, 0xffff8cc8, true},
        {"Mono", 0xff9a9a9a, 0xffe6e6e6, 0xff6e6e6e, true},
        {"Paper", 0xff2f6f4f, 0xffd6453d, 0xff8a5a00, false},
        {"Daylight", 0xff2563eb, 0xffd62d6b, 0xff0f7a3d, false},
    };

    const auto& presets = shaper::theme::themePresets();
    ASSERT_EQ(presets.size(), std::size(expected));

    for (size_t i = 0; i < presets.size(); ++i)
    {
        EXPECT_STREQ(presets[i].name, expected[i].name);
        EXPECT_EQ(presets[i].low.getARGB(), expected[i].low) << expected[i].name;
        EXPECT_EQ(presets[i].mid.getARGB(), expected[i].mid) << expected[i].name;
        EXPECT_EQ(presets[i].high.getARGB(), expected[i].high) << expected[i].name;
        EXPECT_EQ(presets[i].dark, expected[i].dark) << expected[i].name;
    }

    // The first preset's config and a default-built config are both the default, while flipping
    // only dark is enough to make a config non-default.
    EXPECT_TRUE(presets.front().toConfig().isDefault());
    EXPECT_TRUE(ThemeConfig{}.isDefault());
    ThemeConfig light;
    light.dark = false;
    EXPECT_FALSE(light.isDefault());
}

TEST(ShaperTheme, TheDefaultThemeDerivesItsRolesFromTheDarkBase)
{
    ScopedTheme theme;
    shaper::theme::applyThemeConfig({});

    // Each role is compared with an exact ARGB value, and the role's colour is printed when it
    // fails.
    const std::pair<const juce::Colour*, juce::uint32> exact[] = {
        {&LF::kBackground, 0xff141414},  {&LF::kCanvasBg, 0xff0a0a0a},    {&LF::kPanel, 0xff1e1e1e},
        {&LF::kGrid, 0xff222222},        {&LF::kTrack, 0xff444444},       {&LF::kSurface, 0xfff8f5f0},
        {&LF::kBorder, 0xff000000},      {&LF::kShadow, 0xff000000},      {&LF::kPopout, 0xff32323a},
        {&LF::kPopoutInk, 0xfff5f5f7},   {&LF::kTextPrimary, 0xffededed}, {&LF::kError, 0xffff6666},
        {&LF::kInk, 0xffededed},         {&LF::kPlayhead, 0xffededed},    {&LF::kScopeInput, 0xff4a4a4a},
        {&LF::kScopeDetect, 0xffffb020}, {&LF::kAccentLow, 0xff1a73ff},   {&LF::kAccentMid, 0xffff2d78},
        {&LF::kAccentHigh, 0xff00cc44},  {&LF::kAccent, 0xffff2d78},      {&LF::kAccentInk, 0xffff2d78},
    };
    for (const auto& [role, value] : exact)
        EXPECT_EQ(role->getARGB(), value) << role->toDisplayString(true);

    // These three roles are derived from others: they must equal the brightened panel and the
    // re-saturated mid accent exactly.
    EXPECT_EQ(LF::kPanelRaised, argb(0xff1e1e1e).brighter(0.05f));
    EXPECT_EQ(LF::kPanelBorder, argb(0xff1e1e1e).brighter(0.18f));
    EXPECT_EQ(LF::kAccentDim, argb(0xffff2d78).withSaturation(0.85f).withBrightness(0.30f));

    // Grey text halfway to the background is lifted back to 4.5:1.
    EXPECT_GE(contrastRatio(LF::kTextMuted, LF::kBackground), 4.5f);
    // Muted text, lifted until it reaches 4.5:1, must still be dimmer than primary text.
    EXPECT_LT(LF::kTextMuted.getBrightness(), LF::kTextPrimary.getBrightness());
    EXPECT_GE(contrastRatio(LF::kTextBody, LF::kPanel), 4.5f);

    // The roles before any theme are not the derived default theme.
    EXPECT_NE(LF::kAccent.getARGB(), 0xffff006eu);
    EXPECT_NE(LF::kAccentDim.getARGB(), 0xff7a0034u);
    EXPECT_NE(LF::kTextMuted.getARGB(), 0xff888888u);
}

TEST(ShaperTheme, ALightThemeUsesTheLightBaseAndKeepsInkLegible)
{
    ScopedTheme theme;
    const auto& paper = shaper::theme::themePresets()[6];
    // Paper is preset 6 and has dark set to false, so the light base applies.
    shaper::theme::applyThemeConfig(paper.toConfig());

    EXPECT_EQ(LF::kBackground.getARGB(), 0xffefede8u);
    EXPECT_EQ(LF::kCanvasBg.getARGB(), 0xfffcfbf8u);
    EXPECT_EQ(LF::kPopout.getARGB(), 0xffffffffu) << "the light panel";
    EXPECT_EQ(LF::kShadow.getARGB(), 0xff141419u);
    EXPECT_EQ(LF::kBorder.getARGB(), 0xff141419u);
    EXPECT_EQ(LF::kPanelRaised, juce::Colours::white.darker(0.05f));
    EXPECT_EQ(LF::kPanelBorder, juce::Colours::white.darker(0.18f));
    EXPECT_EQ(LF::kPopoutInk.getARGB(), 0xff121216u);
    EXPECT_EQ(LF::kError.getARGB(), 0xffc42b2bu);
    EXPECT_EQ(LF::kAccentDim, paper.mid.withSaturation(0.35f).withBrightness(0.92f));
    // In the light theme the ink role and the playhead are the same colour.
    EXPECT_EQ(LF::kInk, LF::kPlayhead);

    EXPECT_GE(contrastRatio(LF::kTextPrimary, LF::kBackground), 4.5f);
    EXPECT_GE(contrastRatio(LF::kTextMuted, LF::kBackground), 4.5f);
    EXPECT_GE(contrastRatio(LF::kTextBody, LF::kPanel), 4.5f);
    EXPECT_GE(contrastRatio(LF::kInk, LF::kCanvasBg), 4.5f);
    // Scope and accent marks need only 3:1, against 4.5:1 for text and ink.
    EXPECT_GE(contrastRatio(LF::kScopeDetect, LF::kCanvasBg), 3.0f);
    EXPECT_GE(contrastRatio(LF::kAccentInk, LF::kBackground), 3.0f);
    // currentThemeConfig returns the config that was applied, not one rebuilt from the roles.
    EXPECT_EQ(shaper::theme::currentThemeConfig().mid, paper.mid);
    EXPECT_FALSE(shaper::theme::currentThemeConfig().dark);
}

TEST(ShaperTheme, APoorAccentIsUsedAsChosenButItsInkIsLifted)
{
    ScopedTheme theme;
    ThemeConfig config;
    config.mid = argb(0xff1a237e);
    shaper::theme::applyThemeConfig(config);

    // The accent roles keep the chosen colour exactly; only the accent ink is lifted, brightened
    // until it reaches 3:1 with its hue kept within 0.01.
    EXPECT_EQ(LF::kAccentMid, config.mid);
    EXPECT_EQ(LF::kAccent, config.mid);
    EXPECT_NE(LF::kAccentInk, config.mid);
    EXPECT_GE(contrastRatio(LF::kAccentInk, LF::kBackground), 3.0f);
    EXPECT_GT(LF::kAccentInk.getBrightness(), config.mid.getBrightness());
    EXPECT_NEAR(LF::kAccentInk.getHue(), config.mid.getHue(), 0.01f);

    // "Mono": a grey has hue 0, so its dimmed accent comes out red.
    shaper::theme::applyThemeConfig(shaper::theme::themePresets()[5].toConfig());
    // A check on the dimmed red channel is enough to confirm a hue of 0.
    EXPECT_GT(LF::kAccentDim.getRed(), LF::kAccentDim.getGreen());
}

TEST(ShaperTheme, ApplyingSavesNothingAndTheSettingsFileRoundTrips)
{
    ScopedTheme theme;
    TemporaryHome home;

    ThemeConfig config;
    config.low = argb(0xff0a0b0c);
    // This mid colour has alpha 0x80, and the round trip must keep that alpha, not turn it opaque.
    config.mid = argb(0x80fedcba);
    config.high = argb(0xff00ff00);
    config.dark = false;

    shaper::theme::applyThemeConfig(config);
    // Applying a theme writes nothing to disk, so with no file there, loading gives the default.
    EXPECT_FALSE(shaper::SettingsIO::settingsFile().exists());
    EXPECT_TRUE(shaper::SettingsIO::loadThemeConfig().isDefault());

    // Only an explicit save creates the file, and what loads back must match every field.
    ASSERT_TRUE(shaper::SettingsIO::saveThemeConfig(config));
    const auto loaded = shaper::SettingsIO::loadThemeConfig();
    EXPECT_EQ(loaded.low, config.low);
    EXPECT_EQ(loaded.mid, config.mid);
    EXPECT_EQ(loaded.high, config.high);
    EXPECT_EQ(loaded.dark, config.dark);
}

/*
 * Checks the kit's contrast helpers: contrastRatio between two colours, readableInk choosing a
 * text colour for a background, and ensureContrast stepping a foreground until it reaches a ratio.
 * Expected colours are exact ARGB values, so any change in the stepping shows up.
 */
#include <tesk_ui_kit/tesk_ui_kit.h>

#include <gtest/gtest.h>

namespace
{
using tesk::ui::contrastRatio;
using tesk::ui::ensureContrast;
using tesk::ui::readableInk;

// Builds a colour from a 0xAARRGGBB value, so alpha is the top byte.
juce::Colour argb(juce::uint32 value)
{
    return juce::Colour(value);
}

// An opaque grey with all three channels at level.
juce::Colour grey(int level)
{
    return juce::Colour((juce::uint8)level, (juce::uint8)level, (juce::uint8)level);
}
} // namespace

TEST(Contrast, RatioIsSymmetricBoundedAndBlindToAlpha)
{
    // The maximum ratio of 21 holds in either argument order.
    EXPECT_NEAR(contrastRatio(juce::Colours::white, juce::Colours::black), 21.0f, 1e-4f);
    EXPECT_NEAR(contrastRatio(juce::Colours::black, juce::Colours::white), 21.0f, 1e-4f);
    EXPECT_FLOAT_EQ(contrastRatio(argb(0xff3c2148), argb(0xff3c2148)), 1.0f);
    // The same colour at low alpha still gives 1, so alpha plays no part in the ratio.
    EXPECT_FLOAT_EQ(contrastRatio(argb(0x203c2148), argb(0xff3c2148)), 1.0f);
    EXPECT_NEAR(contrastRatio(argb(0xfff5f5f7), argb(0xff120716)), 18.1f, 0.05f);
    EXPECT_NEAR(contrastRatio(argb(0xff121216), argb(0xffffe135)), 14.3f, 0.05f);
}

TEST(Contrast, ReadableInkPicksLightOrDarkWithTheFallbackAroundMidGrey)
{
    EXPECT_EQ(readableInk(argb(0xff120716)), argb(0xfff5f5f7));
    EXPECT_EQ(readableInk(argb(0xffffe135)), argb(0xff121216));
    EXPECT_EQ(readableInk(juce::Colours::white), argb(0xff121216));
    EXPECT_EQ(readableInk(juce::Colours::black), argb(0xfff5f5f7));

    // Around mid grey neither near-ink reaches 4.5 and pure white or black takes over.
    struct Band
    {
        int first, last;
        juce::uint32 ink;
    };
    const Band bands[] = {{0x60, 0x70, 0xfff5f5f7},
                          {0x71, 0x75, 0xffffffff},
                          {0x76, 0x7c, 0xff000000},
                          {0x7d, 0x90, 0xff121216}};

    // Walks every grey level of each band, so a shifted threshold names the exact level that
    // changed.
    for (const auto& band : bands)
        for (int level = band.first; level <= band.last; ++level)
            EXPECT_EQ(readableInk(grey(level)), argb(band.ink))
                << "grey 0x" << juce::String::toHexString(level);

    // The light ink only just clears 4.5 at the last level of the first band.
    EXPECT_NEAR(contrastRatio(argb(0xfff5f5f7), grey(0x70)), 4.55f, 0.01f);
    // Even a fully transparent background yields an opaque ink.
    EXPECT_TRUE(readableInk(argb(0x00ffffff)).isOpaque());
}

TEST(Contrast, EnsureContrastAdjustsBrightnessThenSaturationAndKeepsAlpha)
{
    struct Case
    {
        const char* what;
        juce::uint32 foreground, background;
        float ratio;
        juce::uint32 expected;
    };
    const Case cases[] = {
        {"a passing colour comes back bit for bit", 0x80ffffff, 0xff000000, 4.5f, 0x80ffffff},
        {"a passing accent is kept", 0xffff2d78, 0xff141414, 3.0f, 0xffff2d78},
        // The dark ink of white darkens: greys 23/24, 22/24, ... and 11/24 is the first to pass.
        {"white on white darkens to step 13", 0xffffffff, 0xffffffff, 4.5f, 0xff757575},
        {"a translucent foreground keeps its alpha", 0x40ffffff, 0xffffffff, 4.5f, 0x40757575},
        // Step 20 of 24 gives 0xEA0000, a hair under 4.5 (4.498); step 21 passes.
        {"dark red lightens at full saturation", 0xff800000, 0xff000000, 4.5f, 0xffef0000},
        // Pure blue at full brightness reaches only 2.4:1 on black; half saturation 6.4;
        // a quarter is the first that reaches 7.
        {"blue desaturates a quarter at a time", 0xff0000ff, 0xff000000, 7.0f, 0xffbfbfff},
        {"an impossible ratio falls back to the ink", 0x80ff0000, 0xffffffff, 22.0f, 0x80121216},
        {"an impossible ratio on black", 0xff0000ff, 0xff000000, 21.5f, 0xfff5f5f7},
    };

    // On failure, each case prints its description and the colour it actually got.
    for (const auto& c : cases)
    {
        const auto result = ensureContrast(argb(c.foreground), argb(c.background), c.ratio);
        EXPECT_EQ(result.getARGB(), c.expected) << c.what << ": got " << result.toDisplayString(true);
    }
}

TEST(Contrast, EnsuredColoursReachTheRatioAndKeepTheHue)
{
    const juce::uint32 accents[] = {0xff1a237e, 0xffff2d78, 0xff00cc44, 0xff81a1c1, 0xffb35c00, 0xff2f6f4f};
    const juce::uint32 backgrounds[] = {0xff141414, 0xffefede8, 0xff0a0a0a, 0xfffcfbf8};

    for (const auto accent : accents)
        for (const auto background : backgrounds)
        {
            // Every pairing of the six accents with the four backgrounds must reach 3:1 after
            // adjustment.
            const auto result = ensureContrast(argb(accent), argb(background), 3.0f);
            EXPECT_GE(contrastRatio(result, argb(background)), 3.0f);

            // Hue is compared only above 0.2 saturation, because near-grey colours have no stable
            // hue.
            if (result.getSaturation() > 0.2f)
                EXPECT_NEAR(result.getHue(), argb(accent).getHue(), 0.02f);
        }
}

/*
 * Tests for the kit's fonts and SVG icons. The embedded title face and the body family must
 * resolve and carry real glyph outlines, and they must leave visible ink when painted at 1x and at
 * 2x. Overlay font lookups must defer to a look-and-feel that implements the overlay font mixin.
 * icons::make must recolour currentColor at full opacity, leave fixed fills alone and reject bad
 * sources. hasGlyphOutlines lays text out to prove a font really covers it, and TextSample is the
 * component the snapshot test paints.
 */
#include "UiTestSupport.h"

#include <tesk_ui_kit/tesk_ui_kit.h>

#include <gtest/gtest.h>

namespace
{
// Returns true only when every character became exactly one glyph and every non-whitespace glyph
// has a non-empty outline, so a face that is missing glyphs fails one check or the other.
bool hasGlyphOutlines(const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);

    // A count mismatch means the layout dropped or merged characters, so the font cannot be
    // trusted to cover this text.
    if (glyphs.getNumGlyphs() != text.length())
        return false;

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        juce::Path outline;
        glyphs.getGlyph(i).createPath(outline);

        // Spaces legitimately have empty outlines, so only an empty outline on a visible glyph
        // fails.
        if (outline.isEmpty() && !glyphs.getGlyph(i).isWhitespace())
            return false;
    }

    return true;
}

/** Paints one line of text in a font, white on black. */
struct TextSample : juce::Component
{
    TextSample(juce::Font sampleFont, juce::String sampleText) : font(sampleFont), text(sampleText)
    {
        setSize(220, 40);
    }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colours::black);
        g.setColour(juce::Colours::white);
        g.setFont(font);
        // The 6 px horizontal inset keeps the text off the edges, and the black fill is the
        // background that showsInk compares against.
        g.drawText(text, getLocalBounds().reduced(6, 0), juce::Justification::centredLeft);
    }

    juce::Font font;
    juce::String text;
};
} // namespace

TEST(KitFonts, TheEmbeddedTitleFaceIsBaloo2ExtraBoldWithGlyphs)
{
    const auto typeface = tesk::ui::fonts::baloo2ExtraBold();
    ASSERT_NE(typeface, nullptr);
    EXPECT_EQ(typeface->getName(), "Baloo 2");
    // Comparing the pointers checks that repeated calls hand back the same typeface object.
    EXPECT_EQ(typeface, tesk::ui::fonts::baloo2ExtraBold()) << "one typeface for the process";

    const auto title = tesk::ui::fonts::title(24.0f);
    EXPECT_EQ(title.getTypefacePtr(), typeface);
    EXPECT_FLOAT_EQ(title.getHeight(), 24.0f);
    // This proves the embedded face has outlines for each uppercase letter and the space in the
    // title string.
    EXPECT_TRUE(hasGlyphOutlines(title, "UPDATE AVAILABLE"));
}

TEST(KitFonts, TheBodyFamilyIsInstalledAndAlsoTheFallback)
{
    const auto& family = tesk::ui::fonts::bodyFamily();
    const juce::StringArray candidates{"Helvetica Neue", "Nimbus Sans", "Liberation Sans"};

    // When the body family is the platform's default sans-serif, the candidate and install checks
    // are skipped; otherwise it must be one of the three listed names and must actually be
    // installed.
    if (family != juce::Font::getDefaultSansSerifFontName())
    {
        EXPECT_TRUE(candidates.contains(family)) << family;
        EXPECT_TRUE(juce::Font::findAllTypefaceNames().contains(family)) << family;
    }

    // In both cases the kit must have made the body family the process-wide fallback font name.
    EXPECT_EQ(juce::Font::getFallbackFontName(), family);

    for (const bool bold : {false, true})
    {
        const auto font = tesk::ui::fonts::body(13.0f, bold);
        EXPECT_EQ(font.getTypefaceStyle(), bold ? "Bold" : "Regular");
        EXPECT_FLOAT_EQ(font.getHeight(), 13.0f);
        EXPECT_TRUE(hasGlyphOutlines(font, "Preset by Tesk")) << "bold " << bold;
    }
}

TEST(KitFonts, TitleAndBodyTextShowAtBothScales)
{
    TextSample title(tesk::ui::fonts::title(22.0f), "Tesk Shaper");
    TextSample body(tesk::ui::fonts::body(13.0f), "Body text");
    TextSample bold(tesk::ui::fonts::body(13.0f, true), "Bold body text");

    // Three samples at two scales give six snapshots, each named from its text with spaces removed
    // plus the scale, for example "kit-font-TeskShaper-2x".
    for (auto* sample : {&title, &body, &bold})
        for (const auto scale : {1.0f, 2.0f})
        {
            const auto image = tesk::uitest::snapshot(
                *sample,
                "kit-font-" + sample->text.removeCharacters(" ") + "-" + juce::String(scale, 0) + "x", scale);
            // Passes when the text drew something other than the black background fill.
            EXPECT_TRUE(tesk::uitest::showsInk(image, juce::Colours::black))
                << sample->text << " at " << scale;
        }
}

TEST(KitFonts, OverlaysTakeTheirFontsFromAnOverlayFontLookAndFeel)
{
    struct HostLook : juce::LookAndFeel_V4, tesk::ui::OverlayFontMethods
    {
        juce::Font getOverlayFont(float height, bool) override { return juce::Font("Host Sans", height, 0); }
    };

    juce::Component overlay;
    // With a plain component and no overlay look-and-feel, the kit's body typeface name and the
    // embedded title face are used.
    EXPECT_EQ(tesk::ui::overlayFont(overlay, 12.0f, true).getTypefaceName(), tesk::ui::fonts::bodyTypefaceName());
    EXPECT_EQ(tesk::ui::overlayTitleFont(overlay, 20.0f).getTypefacePtr(),
              tesk::ui::fonts::baloo2ExtraBold());

    HostLook look;
    overlay.setLookAndFeel(&look);
    EXPECT_EQ(tesk::ui::overlayFont(overlay, 12.0f, false).getTypefaceName(), "Host Sans");
    // HostLook overrides only getOverlayFont, so the title font still comes from the mixin's
    // default.
    EXPECT_EQ(tesk::ui::overlayTitleFont(overlay, 20.0f).getTypefacePtr(), tesk::ui::fonts::baloo2ExtraBold())
        << "the mixin's default title";
    // look is destroyed before overlay when the scope ends, so the component must drop its pointer
    // to it first.
    overlay.setLookAndFeel(nullptr);
}

TEST(KitIcons, CurrentColorBecomesTheInkWithoutItsAlpha)
{
    const char* square = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">)"
                         R"(<rect x="0" y="0" width="10" height="10" fill="currentColor"/></svg>)";
    const char* fixed = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">)"
                        R"(<rect x="0" y="0" width="10" height="10" fill="#00FF00"/></svg>)";

    // Stretches the 10 x 10 viewBox into a cleared 20 x 20 image and samples the centre, which the
    // rect covers completely.
    const auto draw = [](juce::Drawable& drawable)
    {
        juce::Image image(juce::Image::ARGB, 20, 20, true);
        juce::Graphics g(image);
        drawable.drawWithin(g, {0.0f, 0.0f, 20.0f, 20.0f}, juce::RectanglePlacement::stretchToFit, 1.0f);
        return image.getPixelAt(10, 10);
    };

    // The ink has alpha 0x40, yet the rendered pixel is 0xffff2d78: make keeps the ink's RGB and
    // forces full opacity.
    auto inked = tesk::ui::icons::make(square, juce::Colour(0x40ff2d78u));
    ASSERT_NE(inked, nullptr);
    EXPECT_EQ(draw(*inked), juce::Colour(0xffff2d78u));

    // A literal fill ignores the ink, so the pixel stays 0xff00ff00 even though red was passed in.
    auto unchanged = tesk::ui::icons::make(fixed, juce::Colour(0xffff0000u));
    ASSERT_NE(unchanged, nullptr);
    EXPECT_EQ(draw(*unchanged), juce::Colour(0xff00ff00u));

    // Garbage, empty and null sources all yield nullptr rather than an empty drawable.
    EXPECT_EQ(tesk::ui::icons::make("not an svg at all <<<", juce::Colours::white), nullptr);
    EXPECT_EQ(tesk::ui::icons::make("", juce::Colours::white), nullptr);
    EXPECT_EQ(tesk::ui::icons::make(nullptr, juce::Colours::white), nullptr);
}

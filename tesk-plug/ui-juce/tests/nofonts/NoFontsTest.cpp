/*
 * Checks the kit's fonts when fontconfig, and in one CTest run JUCE too, can find no fonts.
 * FontconfigListsNone guards the setup, since the other tests only mean something when no font is
 * listed. Every kit face must be a FallbackTypeface whose choiceFor picks a real face or a box for
 * each character. Drawing any sample must leave ink, and a sheet of all faces and samples is
 * written out to look at. The body font either renders exactly as JUCE's own font of the same
 * family or falls back to the embedded family.
 */
#include "UiTestSupport.h"

#include <tesk_ui_kit/tesk_ui_kit.h>

#include <fontconfig/fontconfig.h>

#include <gtest/gtest.h>

#include <iterator>

// CTest runs these with FONTCONFIG_FILE naming a fontconfig setup without font folders, and
// once more with JUCE_FONT_PATH at an empty folder, so that JUCE finds no fonts either
// (KitFontsTests.cmake).

namespace
{
using tesk::ui::fonts::FallbackTypeface;
using Kind = FallbackTypeface::Choice::Kind;

juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

// Returns null when the font's typeface is not the kit's FallbackTypeface.
FallbackTypeface* fallbackOf(const juce::Font& font)
{
    return dynamic_cast<FallbackTypeface*>(font.getTypefacePtr().get());
}

// Tells apart the two CTest runs: true only when JUCE still lists at least one typeface name.
bool juceFindsFonts()
{
    return !juce::Font::findAllTypefaceNames().isEmpty();
}

// The text is white on a black 200×40 image, inset 4 px on each side, so any non-black pixel is
// ink.
juce::Image drawn(const juce::Font& font, const juce::String& text)
{
    juce::Image image(juce::Image::ARGB, 200, 40, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::black);
    g.setColour(juce::Colours::white);
    g.setFont(font);
    g.drawText(text, image.getBounds().reduced(4, 0), juce::Justification::centredLeft, false);
    return image;
}
} // namespace

TEST(NoFonts, FontconfigListsNone)
{
    // An empty pattern matches every font, and only FC_FILE is requested, so nfont is the count of
    // all fonts fontconfig can list.
    ASSERT_EQ(FcInit(), FcTrue);
    auto* pattern = FcPatternCreate();
    auto* objects = FcObjectSetBuild(FC_FILE, nullptr);
    auto* set = FcFontList(nullptr, pattern, objects);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->nfont, 0) << "the other tests here would prove nothing";
    FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
}

TEST(NoFonts, EveryCharacterOfEveryKitFaceDrawsAGlyphOrABox)
{
    struct Sample
    {
        const char* what;
        juce::String text;
        juce::juce_wchar character; ///< one of the text's, to ask the typeface about
        Kind kind;
    };

    // Latin is expected from a real face, while the other scripts and the private-use character
    // get a box, since no font here covers them.
    const Sample samples[] = {
        {"Latin", "Preset", 'P', Kind::face},
        {"Hebrew", utf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"), 0x05E9, Kind::box},
        {"Chinese", utf8("\xe4\xb8\xad\xe6\x96\x87"), 0x4E2D, Kind::box},
        {"Arabic", utf8("\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7"), 0x0645, Kind::box},
        {"private use", juce::String::charToString(0xE000), 0xE000, Kind::box},
    };

    const std::pair<const char*, juce::Font> fonts[] = {{"body", tesk::ui::fonts::body(15.0f)},
                                                        {"bold", tesk::ui::fonts::body(15.0f, true)},
                                                        {"title", tesk::ui::fonts::title(18.0f)}};

    // One sheet for a person to look at: a row per face, a column per sample.
    juce::Image sheet(juce::Image::ARGB, 200 * (int)std::size(samples), 40 * (int)std::size(fonts), true);
    juce::Graphics sheetGraphics(sheet);
    int row = 0;

    for (const auto& [name, font] : fonts)
    {
        for (int column = 0; column < (int)std::size(samples); ++column)
            sheetGraphics.drawImageAt(drawn(font, samples[column].text), 200 * column, 40 * row);
        ++row;

        auto* fallback = fallbackOf(font);
        ASSERT_NE(fallback, nullptr) << name << ": JUCE's own typeface draws a character it lacks as nothing";

        for (const auto& sample : samples)
        {
            EXPECT_EQ(fallback->choiceFor(sample.character).kind, sample.kind) << name << ", " << sample.what;
            // Counts pixels differing from black, so a drawn box passes as well as a glyph.
            EXPECT_TRUE(tesk::uitest::showsInk(drawn(font, sample.text), juce::Colours::black))
                << name << ", " << sample.what;
        }
    }

    // The file name records which of the two runs produced the sheet.
    tesk::uitest::writePng(sheet, juceFindsFonts() ? "no-fontconfig-fonts" : "no-fonts-at-all");
}

TEST(NoFonts, BodyTextKeepsTheFamilyJuceFindsAndElseUsesTheEmbeddedFace)
{
    for (const bool bold : {false, true})
    {
        const auto font = tesk::ui::fonts::body(15.0f, bold);
        auto* fallback = fallbackOf(font);
        ASSERT_NE(fallback, nullptr);
        const auto latin = fallback->choiceFor('A');

        // When JUCE finds no fonts, Latin comes from the embedded family, whatever the requested
        // style.
        if (!juceFindsFonts())
        {
            EXPECT_EQ(latin.family, "Baloo 2") << "bold " << bold;
            continue;
        }

        // Found in the folders JUCE reads, as JUCE finds it: the same pixels as JUCE's own.
        EXPECT_EQ(latin.family, tesk::ui::fonts::bodyFamily()) << "bold " << bold;
        EXPECT_EQ(latin.style, bold ? "Bold" : "Regular");
        const juce::Font own(tesk::ui::fonts::bodyFamily(), bold ? "Bold" : "Regular", 15.0f);
        // An empty area and tolerance 0 mean the whole image must match pixel for pixel.
        EXPECT_EQ(tesk::uitest::countDifferences(drawn(font, "Preset by Tesk"), drawn(own, "Preset by Tesk"),
                                                 {}, 0),
                  0)
            << "bold " << bold;
    }
}

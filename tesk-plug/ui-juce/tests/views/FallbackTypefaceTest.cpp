/*
 * Tests FallbackTypeface, the kit's typeface that draws each character with the first installed
 * face that has it, and draws a blank or a box otherwise. The tests check the choice per character
 * and font, and check that Latin text keeps the metrics and pixels of JUCE's own typeface. They
 * also check that zero-width characters add no width, that every JUCE text path shows each script,
 * and that the kit's look-and-feel resolves the fonts by name. ScriptSheet sets the texts in a
 * grid, one row per drawing path. Snapshots at 1x and 2x are then probed cell by cell for ink.
 */
#include "UiTestSupport.h"

#include <tesk_ui_kit/tesk_ui_kit.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// The fonts these tests expect are those scripts/install-dependencies.sh installs: Nimbus Sans
// (the body family), DejaVu Sans, Droid Sans Fallback and Symbola.

namespace
{
using tesk::ui::fonts::FallbackTypeface;
using Kind = FallbackTypeface::Choice::Kind;

juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

const juce::String kHebrew = utf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"); // shalom
const juce::String kChinese = utf8("\xe4\xb8\xad\xe6\x96\x87");        // zhongwen
const juce::String kEmojiWithJoiner =
    utf8("\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb"); // woman, ZWJ, laptop
const juce::String kNoFontHasThese = juce::String::charToString(0xE000) + juce::String::charToString(0x33000);

// The marks cycle through 0x70 code points from 0x0300. At i = 112 the cycle wraps back to 0x0300,
// so 300 marks repeat values. The result is one letter plus `marks` characters, so 301 characters
// for 300 marks.
juce::String letterWithMarks(int marks)
{
    auto text = juce::String("a");
    for (int i = 0; i < marks; ++i)
        text += juce::String::charToString((juce::juce_wchar)(0x0300 + i % 0x70));
    return text;
}

FallbackTypeface& fallbackOf(const juce::Typeface::Ptr& typeface)
{
    // Throws instead of returning null, so a typeface of another kind fails the test instead of
    // dereferencing a null pointer.
    auto* fallback = dynamic_cast<FallbackTypeface*>(typeface.get());
    if (fallback == nullptr)
        throw std::runtime_error("not a FallbackTypeface");
    return *fallback;
}

/** Lays the text out with `font` and draws it, white on black, without JUCE's cache of laid
    out text (which tells fonts apart by name, not by typeface). */
juce::Image drawnGlyphs(const juce::Font& font, const juce::String& text)
{
    // A cleared 420 by 40 image, with the text placed at x 4 on a baseline at y 28. The size is
    // enough for the short samples compared here.
    juce::Image image(juce::Image::ARGB, 420, 40, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::black);
    g.setColour(juce::Colours::white);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 4.0f, 28.0f);
    glyphs.draw(g);
    return image;
}
} // namespace

// Checks FallbackTypeface::choiceFor directly for body, bold body and title typefaces, without
// drawing anything.
TEST(FallbackTypeface, EachCharacterIsDrawnByTheFirstInstalledFaceThatHasIt)
{
    struct Case
    {
        const char* what;
        std::function<juce::Typeface::Ptr()> typeface;
        juce::juce_wchar character;
        Kind kind;
        // The family is compared only for Kind::face. Blank and box choices leave it empty.
        juce::String family; ///< for Kind::face
        juce::String style;  ///< for Kind::face, empty for any
    };

    const auto body = [] { return tesk::ui::fonts::bodyTypeface(false); };
    const auto bold = [] { return tesk::ui::fonts::bodyTypeface(true); };
    const auto title = [] { return tesk::ui::fonts::baloo2ExtraBold(); };
    const auto& family = tesk::ui::fonts::bodyFamily();

    // Bold and title fonts fall back to the bold style of DejaVu Sans for Hebrew and Arabic. The
    // CJK and emoji faces are not pinned to a style. Invisible formatting characters and the tab
    // give blanks, and characters no face covers, including control characters, give a box.
    const Case cases[] = {
        {"Latin", body, 'A', Kind::face, family, "Regular"},
        {"Latin with an accent", body, 0x00E9, Kind::face, family, "Regular"},
        {"Hebrew", body, 0x05E9, Kind::face, "DejaVu Sans", "Book"},
        {"Arabic", body, 0x0645, Kind::face, "DejaVu Sans", "Book"},
        {"the replacement character", body, 0xFFFD, Kind::face, "DejaVu Sans", "Book"},
        {"a combining mark", body, 0x0301, Kind::face, "DejaVu Sans", "Book"},
        {"Chinese", body, 0x4E2D, Kind::face, "Droid Sans Fallback", ""},
        {"Japanese", body, 0x3042, Kind::face, "Droid Sans Fallback", ""},
        {"an emoji", body, 0x1F469, Kind::face, "Symbola", ""},
        {"a zero-width joiner", body, 0x200D, Kind::blank, "", ""},
        {"a variation selector", body, 0xFE0F, Kind::blank, "", ""},
        {"a zero-width space", body, 0x200B, Kind::blank, "", ""},
        {"a tab", body, '\t', Kind::blank, "", ""},
        {"a private-use character", body, 0xE000, Kind::box, "", ""},
        {"an unassigned plane-3 character", body, 0x33000, Kind::box, "", ""},
        {"a control character", body, 0x0001, Kind::box, "", ""},
        {"bold Latin", bold, 'A', Kind::face, family, "Bold"},
        {"bold Hebrew", bold, 0x05E9, Kind::face, "DejaVu Sans", "Bold"},
        {"bold Chinese", bold, 0x4E2D, Kind::face, "Droid Sans Fallback", ""},
        {"bold, no font", bold, 0xE000, Kind::box, "", ""},
        {"title Latin", title, 'A', Kind::face, "Baloo 2", "ExtraBold"},
        {"title Hebrew", title, 0x05E9, Kind::face, "DejaVu Sans", "Bold"},
        {"title Arabic", title, 0x0645, Kind::face, "DejaVu Sans", "Bold"},
        {"title, no font", title, 0xE000, Kind::box, "", ""},
    };

    for (const auto& c : cases)
    {
        // Each case builds its typeface again through the lambda.
        const auto choice = fallbackOf(c.typeface()).choiceFor(c.character);
        EXPECT_EQ(choice.kind, c.kind) << c.what;

        if (c.kind == Kind::face)
        {
            EXPECT_EQ(choice.family, c.family) << c.what;
            // An empty style means any style of that family is accepted.
            if (c.style.isNotEmpty())
                EXPECT_EQ(choice.style, c.style) << c.what;
        }

        // Joiners, selectors and marks sit on their neighbours; everything else takes room.
        const bool zeroWidth =
            c.character == 0x200D || c.character == 0xFE0F || c.character == 0x200B || c.character == 0x0301;
        // Even a blank such as a tab must have a width above 0.1, while the four zero-width
        // characters must have exactly 0.
        if (zeroWidth)
            EXPECT_EQ(choice.advance, 0.0f) << c.what;
        else
            EXPECT_GT(choice.advance, 0.1f) << c.what;
    }
}

// Compares the fallback body font with a plain JUCE font of the same family and style at 15 px, in
// regular and bold.
TEST(FallbackTypeface, LatinTextKeepsTheMetricsAndPixelsOfJucesOwnTypeface)
{
    const auto sample = juce::String("Preset by Tesk: AVA Wave 0123 ") + utf8("\xc3\xa9\xc3\x9f\xc3\xb1");

    for (const bool bold : {false, true})
    {
        const auto fallback = tesk::ui::fonts::body(15.0f, bold);
        const juce::Font own(tesk::ui::fonts::bodyFamily(), bold ? "Bold" : "Regular", 15.0f);
        // JUCE's layout cache keys on the typeface name. With equal names, drawnGlyphs could reuse
        // the other font's layout and the comparison would prove nothing.
        ASSERT_NE(fallback.getTypefaceName(), own.getTypefaceName())
            << "JUCE's text caches must tell them apart";

        EXPECT_FLOAT_EQ(fallback.getAscent(), own.getAscent()) << "bold " << bold;
        EXPECT_FLOAT_EQ(fallback.getDescent(), own.getDescent()) << "bold " << bold;
        EXPECT_FLOAT_EQ(fallback.getStringWidthFloat(sample), own.getStringWidthFloat(sample))
            << "bold " << bold;
        // A tolerance of 0 requires the two renderings to match pixel for pixel.
        EXPECT_EQ(
            tesk::uitest::countDifferences(drawnGlyphs(fallback, sample), drawnGlyphs(own, sample), {}, 0), 0)
            << "bold " << bold;
    }

    const auto title = tesk::ui::fonts::title(22.0f);
    // Builds the title face straight from the embedded TTF data, as JUCE would without the
    // fallback wrapper.
    const auto ownTitle =
        juce::Font(juce::Typeface::createSystemTypefaceFor(tesk::ui::fonts::tesk_baloo2_extrabold_ttf,
                                                           tesk::ui::fonts::tesk_baloo2_extrabold_ttf_size))
            .withHeight(22.0f);
    EXPECT_FLOAT_EQ(title.getAscent(), ownTitle.getAscent());
    EXPECT_FLOAT_EQ(title.getStringWidthFloat("UPDATE AVAILABLE"),
                    ownTitle.getStringWidthFloat("UPDATE AVAILABLE"));
    // The outlines are the same points, rounded differently on the way: a few levels of
    // anti-aliasing apart at most.
    EXPECT_EQ(tesk::uitest::countDifferences(drawnGlyphs(title, "UPDATE AVAILABLE"),
                                             drawnGlyphs(ownTitle, "UPDATE AVAILABLE"), {}, 8),
              0);
}

// Zero-width characters must not add width. Otherwise long runs of marks would push text past its
// bounds and get it cut or shortened.
TEST(FallbackTypeface, CombiningMarksAndJoinersTakeNoRoomSoTheTextIsNotCut)
{
    const auto font = tesk::ui::fonts::body(15.0f, true);
    const auto marked = letterWithMarks(300);

    // Three hundred marks on one letter must measure exactly the width of the letter alone.
    EXPECT_FLOAT_EQ(font.getStringWidthFloat(marked), font.getStringWidthFloat("a"));
    // Removing the joiner from the emoji sequence must not change the width.
    EXPECT_FLOAT_EQ(
        font.getStringWidthFloat(kEmojiWithJoiner),
        font.getStringWidthFloat(kEmojiWithJoiner.removeCharacters(juce::String::charToString(0x200D))));

    // A row 200 px wide keeps the letter and every mark: nothing is replaced by "...".
    juce::GlyphArrangement glyphs;
    // The final true lets JUCE end the line with an ellipsis when the text is too wide. The glyph
    // count then equals the string's 301 characters only if nothing was cut.
    glyphs.addCurtailedLineOfText(font, marked, 0.0f, 0.0f, 200.0f, true);
    ASSERT_EQ(glyphs.getNumGlyphs(), marked.length());
    EXPECT_EQ(glyphs.getGlyph(0).getCharacter(), 'a');
    // Glyph 300 is the last of the 301 glyphs. It must still be the last mark and not an ellipsis.
    EXPECT_EQ(glyphs.getGlyph(300).getCharacter(), marked.getLastCharacter());
}

namespace
{
/** One way JUCE draws text: into `area` of `host`, either painting or adding a child. */
struct TextPath
{
    // Used only in failure messages.
    const char* name;
    // Set for paths that draw in paint. The others leave it null and set child instead.
    std::function<void(juce::Graphics&, const juce::Font&, const juce::String&, juce::Rectangle<int>)> paint;
    // Set for paths that need a component of their own, which ScriptSheet adds as a child.
    std::function<std::unique_ptr<juce::Component>(const juce::Font&, const juce::String&)> child;
};

std::vector<TextPath> textPaths()
{
    std::vector<TextPath> paths;
    paths.push_back({"drawText",
                     [](auto& g, auto& font, auto& text, auto area)
                     {
                         g.setFont(font);
                         // The true passed to drawText allows an ellipsis, so text that did not
                         // fit would lose characters.
                         g.drawText(text, area, juce::Justification::centredLeft, true);
                     },
                     nullptr});
    paths.push_back({"drawFittedText",
                     [](auto& g, auto& font, auto& text, auto area)
                     {
                         g.setFont(font);
                         // At most one line, squeezed horizontally down to half width before
                         // characters are dropped.
                         g.drawFittedText(text, area, juce::Justification::centredLeft, 1, 0.5f);
                     },
                     nullptr});
    paths.push_back({"GlyphArrangement",
                     [](auto& g, auto& font, auto& text, auto area)
                     {
                         juce::GlyphArrangement glyphs;
                         // Allows up to two lines inside the area.
                         glyphs.addFittedText(font, text, (float)area.getX(), (float)area.getY(),
                                              (float)area.getWidth(), (float)area.getHeight(),
                                              juce::Justification::centredLeft, 2);
                         glyphs.draw(g);
                     },
                     nullptr});
    paths.push_back({"TextLayout",
                     [](auto& g, auto& font, auto& text, auto area)
                     {
                         juce::AttributedString attributed;
                         attributed.append(text, font, juce::Colours::white);
                         attributed.setJustification(juce::Justification::centredLeft);
                         juce::TextLayout layout;
                         // Wraps at the area's width. The colour comes from the attributed string.
                         layout.createLayout(attributed, (float)area.getWidth());
                         layout.draw(g, area.toFloat());
                     },
                     nullptr});
    paths.push_back({"Label", nullptr,
                     [](auto& font, auto& text)
                     {
                         auto label = std::make_unique<juce::Label>("label", text);
                         label->setFont(font);
                         label->setColour(juce::Label::textColourId, juce::Colours::white);
                         return std::unique_ptr<juce::Component>(std::move(label));
                     }});
    paths.push_back({"TextEditor", nullptr,
                     [](auto& font, auto& text)
                     {
                         auto editor = std::make_unique<juce::TextEditor>();
                         // Background and outline are black like the sheet, so only the text shows
                         // as ink.
                         editor->setColour(juce::TextEditor::backgroundColourId, juce::Colours::black);
                         editor->setColour(juce::TextEditor::outlineColourId, juce::Colours::black);
                         editor->setColour(juce::TextEditor::textColourId, juce::Colours::white);
                         editor->setFont(font);
                         editor->setText(text, false);
                         return std::unique_ptr<juce::Component>(std::move(editor));
                     }});
    return paths;
}

/** A sheet of texts (columns) drawn by every path (rows), white on black. */
struct ScriptSheet : juce::Component
{
    // A cell is 120 by 32 component pixels. With five texts and six paths the sheet is 600 by 192.
    static constexpr int kCellWidth = 120;
    static constexpr int kCellHeight = 32;

    ScriptSheet(juce::Font sheetFont, std::vector<juce::String> sheetTexts)
        : font(sheetFont), texts(std::move(sheetTexts)), paths(textPaths())
    {
        setSize(kCellWidth * (int)texts.size(), kCellHeight * (int)paths.size());

        // Child components are made once, here, for rows whose path has a child factory. Painted
        // rows are drawn in paint.
        for (size_t row = 0; row < paths.size(); ++row)
            for (size_t column = 0; column < texts.size(); ++column)
                if (paths[row].child)
                {
                    // The sheet owns its children through `children`. Each one is placed in its
                    // cell before it is made visible.
                    auto& child = *children.emplace_back(paths[row].child(font, texts[column]));
                    child.setBounds(cell(row, column));
                    addAndMakeVisible(child);
                }
    }

    // Column then row to x then y. For example, row 1, column 2 is {240, 32, 120, 32}.
    juce::Rectangle<int> cell(size_t row, size_t column) const
    {
        return {(int)column * kCellWidth, (int)row * kCellHeight, kCellWidth, kCellHeight};
    }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colours::black);
        g.setColour(juce::Colours::white);

        for (size_t row = 0; row < paths.size(); ++row)
            for (size_t column = 0; column < texts.size(); ++column)
                if (paths[row].paint)
                    paths[row].paint(g, font, texts[column], cell(row, column).reduced(4, 2));
    }

    juce::Font font;
    std::vector<juce::String> texts;
    std::vector<TextPath> paths;
    // Owns the child components for as long as the sheet exists.
    std::vector<std::unique_ptr<juce::Component>> children;
};
} // namespace

// Each cell must show ink, and that includes the text no font covers, which must be drawn as boxes
// instead of nothing.
TEST(FallbackTypeface, EveryWayOfDrawingTextShowsEveryScriptAndBoxesTheRest)
{
    const std::vector<juce::String> texts{kHebrew, utf8("\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7"), kChinese,
                                          kEmojiWithJoiner, kNoFontHasThese};

    for (const auto& [name, font] : {std::pair{juce::String("body"), tesk::ui::fonts::body(15.0f)},
                                     std::pair{juce::String("bold"), tesk::ui::fonts::body(13.0f, true)},
                                     std::pair{juce::String("title"), tesk::ui::fonts::title(18.0f)}})
    {
        ScriptSheet sheet(font, texts);

        for (const auto scale : {1.0f, 2.0f})
        {
            // Writes a PNG per font and scale, for example "fallback-scripts-bold-2x", so a person
            // can inspect the grid.
            const auto image = tesk::uitest::snapshot(
                sheet, "fallback-scripts-" + name + "-" + juce::String(scale, 0) + "x", scale);

            for (size_t row = 0; row < sheet.paths.size(); ++row)
                for (size_t column = 0; column < texts.size(); ++column)
                {
                    // The cell is shrunk by 3 component pixels on each side before it is mapped to
                    // image pixels. For example, row 1, column 2 becomes {243, 35, 114, 26}, so
                    // ink in a neighbouring cell cannot satisfy the probe.
                    const auto area = tesk::uitest::toImageArea(sheet.cell(row, column).reduced(3), scale);
                    EXPECT_TRUE(tesk::uitest::showsInk(image, juce::Colours::black, area))
                        << name << ", " << sheet.paths[row].name << ", text " << column << " at " << scale
                        << "x";
                }
        }
    }
}

// Checks that the kit's look-and-feel maps font names to the kit's fallback typefaces and leaves
// other families to the system.
TEST(FallbackTypeface, AFontResolvedByNameThroughTheKitsLookFindsTheFallbackFaces)
{
    tesk::ui::NeoLookAndFeel look;
    using tesk::ui::fonts::bodyTypeface;

    // Both the typeface name and the family name with a style resolve to the same shared body
    // typefaces.
    EXPECT_EQ(look.getTypefaceForFont(juce::Font(tesk::ui::fonts::bodyTypefaceName(), "Bold", 12.0f)),
              bodyTypeface(true));
    EXPECT_EQ(look.getTypefaceForFont(juce::Font(tesk::ui::fonts::bodyFamily(), "Regular", 12.0f)),
              bodyTypeface(false));
    EXPECT_EQ(look.getTypefaceForFont(juce::Font("Baloo 2", "ExtraBold", 12.0f)),
              tesk::ui::fonts::baloo2ExtraBold());

    // A family the kit does not wrap must still resolve to a real typeface of that name.
    const juce::Font other("DejaVu Serif", "Book", 12.0f);
    const auto otherFace = look.getTypefaceForFont(other);
    ASSERT_NE(otherFace, nullptr);
    EXPECT_EQ(otherFace->getName(), "DejaVu Serif");

    // JUCE resolves a font by name through the default look-and-feel, for instance once a
    // font's style changes: as the default, the kit's look keeps the fallback.
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
    const auto boldened = tesk::ui::fonts::body(15.0f).boldened();
    EXPECT_EQ(boldened.getTypefacePtr(), bodyTypeface(true));
    // Restores the default look-and-feel before `look` goes out of scope. The typeface cache is
    // cleared so faces resolved while the kit's look was the default do not carry over to later
    // tests.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    juce::Typeface::clearTypefaceCache();
}

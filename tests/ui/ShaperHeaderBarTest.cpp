/*
 * Tests the plugin's header bar and its icon buttons by building them at set sizes, reading back
 * child bounds, painting them to images and counting pixels near expected colours. The Header
 * fixture builds a theme, a processor, a look-and-feel and a header, in that declaration order.
 * The header's constructor reads the processor's preset library and preset host, so the processor
 * must be declared before the header. Layout checks read bounds alone, while colour checks paint
 * first and then probe rectangles taken from those same bounds. The IconButton tests call
 * paintButton and glyphPath directly, with no parent header.
 */
#include "ScopedTheme.h"
#include "UiTestSupport.h"

#include "PluginProcessor.h"
#include "ui/IconButton.h"
#include "ui/ShaperHeaderBar.h"

#include <gtest/gtest.h>

namespace
{
using LF = TeskShaperLookAndFeel;

/** A header at the editor's size (996 x 44) in the editor's look, on the background. */
struct Header
{
    // The default width matches the editor, so every absolute coordinate in LayoutAtTheEditorsSize
    // assumes 996.
    explicit Header(int width = 996)
    {
        // The look is attached before the size is set, so the layout that resizing triggers
        // already runs in the editor's look.
        header.setLookAndFeel(&look);
        header.setSize(width, 44);
    }

    // The destructor body runs before any member is destroyed, so the header lets go of the look
    // while both still exist.
    ~Header() { header.setLookAndFeel(nullptr); }

    // The header is painted at scale 1 over the theme background, so image pixels match component
    // coordinates one to one.
    juce::Image paint() { return tesk::uitest::paintToImage(header, 1.0f, LF::kBackground); }

    ScopedTheme theme;
    TeskShaperProcessor processor;
    TeskShaperLookAndFeel look;
    ShaperHeaderBar header{processor.sharedPresets->library, processor.presetHost};
};

// Each of red, green and blue must lie within the tolerance, and alpha is ignored; with the
// default of 12, ededed and e0e0e0 match (13 levels apart fails, 12 passes).
bool close(juce::Colour a, juce::Colour b, int tolerance = 12)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

/** Pixels in `area` within a few levels of `colour`. */
int pixelsOf(const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area)
{
    // A plain scan of every pixel in the rectangle; callers keep the area inside the painted
    // image.
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += close(image.getPixelAt(x, y), colour) ? 1 : 0;
    return count;
}
} // namespace

TEST(ShaperHeaderBar, LayoutAtTheEditorsSize)
{
    Header h;
    auto& header = h.header;

    // The icons are packed from the right edge: settings spans 968 to 996, the header's full
    // width, then a 10 px gap, redo at 930 to 958, a 4 px gap, and undo at 898 to 926.
    EXPECT_EQ(header.getSettingsButton().getBounds(), juce::Rectangle<int>(968, 11, 28, 22));
    EXPECT_EQ(header.getRedoButton().getBounds(), juce::Rectangle<int>(930, 11, 28, 22));
    EXPECT_EQ(header.getUndoButton().getBounds(), juce::Rectangle<int>(898, 11, 28, 22));
    EXPECT_EQ(header.rowsTop(), 6);

    const auto label = header.getEditingLabel().getBounds();
    EXPECT_EQ(label.getX(), header.columnBX());
    EXPECT_EQ(label.getY(), 22);
    EXPECT_EQ(label.getHeight(), 16);

    const auto bar = header.getPresetBar().getBounds();
    EXPECT_EQ(bar.getWidth(), 400);
    EXPECT_EQ(bar.getHeight(), 26);
    EXPECT_EQ(bar.getY(), 9);
    // The 12 px margin keeps the preset bar clear of the editing label's column.
    EXPECT_GE(bar.getX(), label.getRight() + 12) << "the bar never covers the subtitle column";
    // The initialise button sits 10 px after the bar, on the same 11 px top and 22 px height as
    // the icons.
    EXPECT_EQ(header.getInitialiseButton().getBounds(), juce::Rectangle<int>(bar.getRight() + 10, 11, 84, 22));
    EXPECT_LT(header.getInitialiseButton().getRight(), header.getUndoButton().getX());

    // The wordmark stands on the title's baseline and is 1/0.7 of its cap height tall.
    const auto mark = header.markBoxIn(header.getLocalBounds());
    EXPECT_EQ(mark.getX(), 0);
    // The header is 44 px tall, so a wordmark centred vertically has its centre at 22, give or
    // take one pixel of rounding.
    EXPECT_NEAR(mark.getCentreY(), 22, 1);
    EXPECT_GT(header.markBaseline(mark), (float)mark.getCentreY());
    EXPECT_LE(header.markBaseline(mark), (float)mark.getBottom());
}

TEST(ShaperHeaderBar, ANarrowHeaderGivesTheIconsWhatIsLeft)
{
    // The widths shrink from roomy down to narrower than one 28 px icon, and finally to zero.
    for (const int width : {300, 60, 20, 0})
    {
        Header h(width);
        for (auto* button : {&h.header.getSettingsButton(), &h.header.getRedoButton(), &h.header.getUndoButton()})
        {
            EXPECT_GE(button->getWidth(), 0) << width;
            EXPECT_GE(button->getRight(), 0) << width;
            // The bound is the header width, but never less than one icon width; at width 20 or 0
            // a single 28 px icon may reach past the header, and nothing may go further.
            EXPECT_LE(button->getRight(), std::max(width, 28)) << width;
        }
        EXPECT_GE(h.header.getPresetBar().getX(), h.header.getEditingLabel().getRight()) << width;
        // The image is not inspected here; painting just has to complete at every width, however
        // cramped.
        h.paint();
    }
}

TEST(ShaperHeaderBar, TextsShowInTheBandInk)
{
    Header h;
    auto& header = h.header;

    // Before any band is set everything is drawn in ffededed.
    auto image = h.paint();
    // The probe for the title starts 8 px past the wordmark's box and spans 90 by 28, which covers
    // the title text.
    const auto title = juce::Rectangle<int>(header.markBoxIn(header.getLocalBounds()).getRight() + 8, 8, 90, 28);
    // More than 40 pixels in the probe must be close to ededed, so the title is really drawn in
    // that grey rather than just touched by antialiasing.
    EXPECT_GT(pixelsOf(image, juce::Colour(0xffedededu), title), 40);
    EXPECT_EQ(header.getEditingLabel().findColour(juce::Label::textColourId), juce::Colour(0xffedededu));

    // A dark accent is lightened to 4.5:1 on the background for the header's ink.
    const juce::Colour darkBlue{0xff10106eu};
    header.setBand(Band::High, darkBlue);
    // The snapshot paints the header after setBand, so the image shows the ink chosen for the High
    // band.
    image = tesk::uitest::snapshot(header, "header-high", 1.0f, LF::kBackground);

    const auto ink = header.getBandInk();
    // The ink is derived from the accent, not taken as is: it must reach at least 4.5:1 against
    // the background, and the assertion that follows proves the dark blue was changed to get
    // there.
    EXPECT_GE(shaper::theme::contrastRatio(ink, LF::kBackground), 4.5f);
    EXPECT_NE(ink, darkBlue);
    EXPECT_EQ(header.getEditingLabel().getText(), "EDITING: HIGH");
    EXPECT_EQ(header.getEditingLabel().findColour(juce::Label::textColourId), ink);
    EXPECT_GT(pixelsOf(image, ink, title), 40) << "SHAPER";
    EXPECT_GT(pixelsOf(image, ink, header.markBoxIn(header.getLocalBounds())), 40) << "the wordmark";
    // The editing label's text is small, so only 8 matching pixels are required there, against 40
    // for the larger title and wordmark.
    EXPECT_GT(pixelsOf(image, ink, header.getEditingLabel().getBounds()), 8) << "EDITING: HIGH";

    const auto subtitle = juce::Rectangle<int>(header.columnBX(), header.rowsTop(), 100, 16);
    EXPECT_TRUE(tesk::uitest::showsInk(image, LF::kBackground, subtitle));
    EXPECT_TRUE(tesk::uitest::showsInk(image, LF::kPopout, header.getInitialiseButton().getBounds().reduced(8, 6)));

    auto& bar = header.getPresetBar();
    const auto name = bar.nameArea().translated(bar.getX(), bar.getY());
    // The reference colour is sampled 2 px inside the name area, so the check holds whatever fill
    // the bar draws there.
    EXPECT_TRUE(tesk::uitest::showsInk(image, image.getPixelAt(name.getX() + 2, name.getY() + 2), name))
        << "the bar's \"PRESETS\"";
    EXPECT_EQ(bar.findColour(tesk::ui::presets::PresetBar::ColourIds::ink), ink) << "the bar takes the band ink";

    // Only the label text is checked for Low and Mid; the colour passed in does not affect the
    // wording.
    for (const auto& [band, text] : {std::pair{Band::Low, "EDITING: LOW"}, {Band::Mid, "EDITING: MID"}})
    {
        header.setBand(band, LF::kAccentMid);
        EXPECT_EQ(header.getEditingLabel().getText(), text);
    }
}

TEST(ShaperHeaderBar, UndoAndRedoFollowTheirStateAndAreInertWithoutAStep)
{
    Header h;
    auto& header = h.header;
    int undos = 0, redos = 0, settings = 0, initialises = 0;
    header.onUndo = [&] { ++undos; };
    header.onRedo = [&] { ++redos; };
    header.onSettings = [&] { ++settings; };
    header.onInitialise = [&] { ++initialises; };

    // The arguments are read here as can-undo then can-redo: false, true disables undo and leaves
    // redo enabled.
    header.setUndoState(false, true);
    EXPECT_FALSE(header.getUndoButton().isEnabled());
    EXPECT_TRUE(header.getRedoButton().isEnabled());

    // All four buttons are clicked. The three enabled ones fire their callbacks once each, while
    // the disabled undo icon stays silent.
    for (juce::Button* button : {(juce::Button*)&header.getUndoButton(), (juce::Button*)&header.getRedoButton(),
                                 (juce::Button*)&header.getSettingsButton(), (juce::Button*)&header.getInitialiseButton()})
        tesk::uitest::click(*button);
    EXPECT_EQ(undos, 0) << "a disabled icon does not react";
    EXPECT_EQ(redos, 1);
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(initialises, 1);

    // With the states swapped, undo now fires and redo stays silent, so each count stays at 1 and
    // neither moves to 2.
    header.setUndoState(true, false);
    tesk::uitest::click(header.getUndoButton());
    tesk::uitest::click(header.getRedoButton());
    EXPECT_EQ(undos, 1);
    EXPECT_EQ(redos, 1);
}

TEST(IconButton, GhostFaceOnlyWhileHoveredAndDimmedWhenDisabled)
{
    ScopedTheme theme;
    TeskShaperLookAndFeel look;
    shaper::IconButton button("Undo", shaper::lucide::Icon::undo);
    button.setLookAndFeel(&look);
    button.setSize(28, 22);
    // A ghost button draws its face only while hovered. The face and glyph colours set next make
    // that face differ from the transparent start of the image.
    button.setGhost(true);
    button.setColour(juce::TextButton::buttonColourId, juce::Colour(0xff3060c0u));
    button.setColour(juce::TextButton::textColourOffId, juce::Colours::white);

    // The lambda paints into a fresh transparent 28 by 22 image each time; its highlighted flag
    // stands in for hover.
    const auto paint = [&](bool highlighted)
    {
        juce::Image image(juce::Image::ARGB, 28, 22, true);
        juce::Graphics g(image);
        button.paintButton(g, highlighted, false);
        return image;
    };

    const auto idle = paint(false);
    const auto hovered = paint(true);
    // The image has 616 pixels: under 150 changed means only the glyph was drawn, while over 400
    // changed means the face filled most of the button.
    EXPECT_LT(tesk::uitest::countDifferingPixels(idle, juce::Colours::transparentBlack), 150) << "only the glyph";
    EXPECT_GT(tesk::uitest::countDifferingPixels(hovered, juce::Colours::transparentBlack), 400) << "the face";
    EXPECT_TRUE(tesk::uitest::showsInk(idle, juce::Colours::transparentBlack));

    button.setEnabled(false);
    // The button is still painted as highlighted, to show that disabling overrides hover.
    const auto disabled = paint(true);
    EXPECT_LT(tesk::uitest::countDifferingPixels(disabled, juce::Colours::transparentBlack), 150)
        << "a disabled ghost shows no face";
    int brightest = 0;
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 28; ++x)
            brightest = std::max(brightest, (int)disabled.getPixelAt(x, y).getAlpha());
    // 40 % of full alpha is 0.4 × 255 = 102, so the most opaque pixel of the disabled glyph must
    // lie within 3 of 102.
    EXPECT_NEAR(brightest, 102, 3) << "the glyph at 40 % alpha";

    // The look-and-feel is detached before it goes out of scope.
    button.setLookAndFeel(nullptr);
}

TEST(IconButton, GlyphsFillTheirSquare)
{
    using shaper::lucide::Icon;
    // The area starts away from the origin at (10, 4), so glyphs must be placed relative to the
    // area and not at zero.
    const juce::Rectangle<float> area{10, 4, 28, 22};

    for (const auto icon : {Icon::undo, Icon::redo, Icon::settings, Icon::chevronLeft, Icon::chevronRight, Icon::save})
    {
        const auto glyph = shaper::IconButton::glyphPath(icon, area, 8.0f);
        const auto bounds = glyph.getBounds();
        EXPECT_FALSE(glyph.isEmpty());
        // A 14 px square centred in the area; strokes reach at most one stroke past it.
        EXPECT_TRUE(area.reduced(7.0f - 1.3f, 4.0f - 1.3f).contains(bounds)) << (int)icon;
        // A width over 4 px rules out glyphs that collapse to a dot or a thin line.
        EXPECT_GT(bounds.getWidth(), 4.0f) << (int)icon;
    }

    // The enum value 17, which is not among the icons listed above, yields an empty outline.
    EXPECT_TRUE(shaper::lucide::outline(static_cast<Icon>(17)).isEmpty());
    // Even a 4 by 4 area produces a glyph wider than 4 px, so the square has a minimum size that
    // does not depend on the area.
    EXPECT_GT(shaper::IconButton::glyphPath(Icon::save, {0, 0, 4, 4}, 8.0f).getBounds().getWidth(), 4.0f)
        << "the square is at least 6 px";
}

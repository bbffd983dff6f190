/*
 * Saves one preset per script sample into the fixture's library. It then paints every place a
 * preset name appears (the list's rows, a preset bar, the save card's name field and the search
 * box) at 1x and 2x and checks the painted pixels for ink. inkIn scans a rectangle column by
 * column against the colour at its left edge. expectShows turns that scan into three checks:
 * enough ink, no wide blank run between inked columns and, for the one-letter sample, a narrow
 * span. Each view's crops are gathered in a Sheet and written as one PNG to look at. SetUp must
 * save and refresh before any test looks up a row with rowOf.
 */
#include "PresetBrowserFixture.h"

#include <algorithm>
#include <vector>

// Preset names in every script a shared library holds, drawn by the row, the bar, the card's
// field and the search box. The fonts are those scripts/install-dependencies.sh installs.

namespace
{
using tesk::uitest::PresetBrowserFixture;
using tesk::uitest::PresetRow;

// A labelled preset name; what is printed with every failure so the failing script can be told
// apart.
struct Sample
{
    const char* what;
    juce::String name;
    bool oneLetter = false; ///< the ink must stay on one letter: nothing elided further on
};

// Reads the bytes explicitly as UTF-8 rather than leaving their meaning to the plain const char*
// conversion.
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

std::vector<Sample> samples()
{
    // One base letter followed by 300 code points starting at 0x0300 and cycling through 0x70
    // consecutive values, so i = 0x70 gives 0x0300 again.
    auto marked = juce::String("a");
    for (int i = 0; i < 300; ++i)
        marked += juce::String::charToString((juce::juce_wchar)(0x0300 + i % 0x70));

    // Each name is saved in SetUp, and the list test expects exactly this many rows. rowOf tells
    // samples apart by their first three characters, so those must differ between entries or the
    // earlier matching row is returned.
    return {
        {"Latin", "Warm Pad"},
        {"Hebrew", utf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d")},
        {"Arabic between Latin and digits", utf8("Bass \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 123")},
        {"Chinese", utf8("\xe4\xb8\xad\xe6\x96\x87\xe9\xa2\x84\xe8\xae\xbe")},
        {"emoji with zero-width joiners", utf8("\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb\xf0\x9f\x91\xa8"
                                               "\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0"
                                               "\x9f\x91\xa7")},
        {"a letter with 300 combining marks", marked, true},
        {"characters no font has", juce::String::charToString(0xE000) + juce::String::charToString(0x33000)},
    };
}

/** Where the text's ink lies in an area of one background colour. */
struct Ink
{
    // Sum over all inked columns of the pixels that differ from the background.
    int pixels = 0;
    int left = -1, right = -1; ///< first and last column with ink
    int widestGap = 0;         ///< the widest run of columns without ink between them
};

Ink inkIn(const juce::Image& image, juce::Rectangle<int> area)
{
    // Clipping first keeps every getPixelColour call inside the image. An area wholly outside
    // gives an empty loop and an Ink with 0 pixels and left -1.
    area = area.getIntersection(image.getBounds());
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    // The background is taken at the area's left edge, at its vertical centre, so the area must
    // begin on plain background; callers shrink the view's bounds with reduced() to keep borders
    // out.
    const auto background = pixels.getPixelColour(area.getX(), area.getCentreY());
    // A pixel is ink when any of red, green or blue differs from the background by more than 40;
    // alpha is ignored. For example, background (20,20,20) and pixel (55,70,20) differ by 50 in
    // green, so that pixel is ink.
    const auto differs = [&](juce::Colour c)
    {
        return std::abs(c.getRed() - background.getRed()) > 40 ||
               std::abs(c.getGreen() - background.getGreen()) > 40 ||
               std::abs(c.getBlue() - background.getBlue()) > 40;
    };

    Ink ink;
    // Counts blank columns since the last inked one. Blank columns before the first ink are
    // counted but never reach widestGap, and neither do those after the last ink.
    int gap = 0;
    for (int x = area.getX(); x < area.getRight(); ++x)
    {
        int inColumn = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            inColumn += differs(pixels.getPixelColour(x, y)) ? 1 : 0;

        if (inColumn == 0)
        {
            ++gap;
            continue;
        }

        // Worked: columns blank, ink, blank, blank, ink, blank give left 1, right 4 and widestGap
        // 2.
        if (ink.left < 0)
            ink.left = x;
        else
            ink.widestGap = std::max(ink.widestGap, gap);
        ink.right = x;
        ink.pixels += inColumn;
        gap = 0;
    }
    return ink;
}

/** The text shows whole: ink, no hole where characters drew nothing, nothing elided. */
void expectShows(const juce::Image& image, juce::Rectangle<int> area, const Sample& sample, float scale,
                 const char* where)
{
    // toImageArea maps component coordinates onto the image painted at scale, so at 2x the scan
    // covers twice the pixels in each direction.
    const auto ink = inkIn(image, tesk::uitest::toImageArea(area, scale));
    // Fewer than 12 differing pixels means the name painted (nearly) nothing.
    EXPECT_GE(ink.pixels, 12) << sample.what << " in " << where << " at " << scale << "x";
    // A run of blank columns of 10 logical pixels or more (20 at 2x) fails, catching characters
    // that painted nothing between ones that did.
    EXPECT_LT(ink.widestGap, (int)(10 * scale)) << sample.what << " in " << where << " at " << scale << "x";

    // The ink may span at most 20 logical pixels from first to last column, which is 40 at 2x.
    if (sample.oneLetter)
        EXPECT_LE(ink.right - ink.left, (int)(20 * scale))
            << sample.what << " in " << where << " at " << scale << "x";
}

/** Crops of one view for every sample, stacked into one picture to look at. */
struct Sheet
{
    // The crop is clipped to the image first, and createCopy gives it its own pixels rather than a
    // view into the painted image.
    void add(const juce::Image& image, juce::Rectangle<int> area)
    {
        crops.push_back(image.getClippedImage(area.getIntersection(image.getBounds())).createCopy());
    }

    void write(const juce::String& name) const
    {
        // The sheet is as wide as the widest crop and as tall as all crops plus a 2 px white gap
        // after each. max(1, …) keeps an empty sheet at 1 x 1.
        int width = 0, height = 0;
        for (const auto& crop : crops)
        {
            width = std::max(width, crop.getWidth());
            height += crop.getHeight() + 2;
        }

        juce::Image sheet(juce::Image::ARGB, std::max(1, width), std::max(1, height), true);
        juce::Graphics g(sheet);
        g.fillAll(juce::Colours::white);
        int y = 0;
        for (const auto& crop : crops)
        {
            g.drawImageAt(crop, 0, y);
            y += crop.getHeight() + 2;
        }
        tesk::uitest::writePng(sheet, name);
    }

    std::vector<juce::Image> crops;
};

class PresetScriptsTest : public PresetBrowserFixture
{
protected:
    // Saving every sample before refresh() means the browser's model holds the saved rows when
    // each test begins.
    void SetUp() override
    {
        PresetBrowserFixture::SetUp();
        for (const auto& sample : samples())
            save(sample.name.toStdString());
        refresh();
    }

    /** The list's row of a sample; the library may keep a shorter name than was saved. */
    int rowOf(const Sample& sample) const
    {
        // Matches on the first three characters only, since the library may keep a shortened name.
        // Returns -1 when no row matches, which every caller asserts against.
        const auto start = sample.name.substring(0, 3);
        for (size_t i = 0; i < browser->model.rows.size(); ++i)
            if (juce::String::fromUTF8(browser->model.rows[i].name.c_str()).startsWith(start))
                return (int)i;
        return -1;
    }

    // Puts a child's bounds into the browser's coordinate space, the space paintToImage(*browser)
    // paints in.
    juce::Rectangle<int> inBrowser(juce::Component& child) const
    {
        return browser->getLocalArea(&child, child.getLocalBounds());
    }
};
} // namespace

TEST_F(PresetScriptsTest, EveryScriptShowsInTheListsRows)
{
    // One row per sample shows that every name survived saving.
    ASSERT_EQ(browser->model.rows.size(), samples().size());

    for (const auto scale : {1.0f, 2.0f})
    {
        tesk::uitest::snapshot(*browser, "preset-scripts-list-" + juce::String(scale, 0) + "x", scale);
        Sheet sheet;

        for (const auto& sample : samples())
        {
            const auto index = rowOf(sample);
            ASSERT_GE(index, 0) << sample.what;
            // Scrolling first makes the row component exist and lie inside the viewport, which the
            // next assertion checks. The browser is repainted for each sample because scrolling
            // changes the picture.
            browser->list.scrollToEnsureRowIsOnscreen(index);
            auto* row = rowComponent(index);
            ASSERT_NE(row, nullptr) << sample.what;
            const auto rowArea = inBrowser(*row);
            ASSERT_TRUE(inBrowser(*browser->list.getViewport()).contains(rowArea))
                << sample.what << ": in view";

            const auto image = tesk::uitest::paintToImage(*browser, scale);
            sheet.add(image, tesk::uitest::toImageArea(rowArea, scale));

            // No author and no tags: the name is the row's only text.
            expectShows(image, rowArea.reduced(2, 3), sample, scale, "the row");
        }

        sheet.write("preset-scripts-rows-" + juce::String(scale, 0) + "x");
    }
}

TEST_F(PresetScriptsTest, EveryScriptShowsInThePresetBar)
{
    for (const auto scale : {1.0f, 2.0f})
    {
        Sheet sheet;

        for (const auto& sample : samples())
        {
            const auto index = rowOf(sample);
            ASSERT_GE(index, 0) << sample.what;

            // A fresh 320 x 30 bar per sample, painted on its own, so nameArea() is already in the
            // image's coordinate space.
            tesk::ui::presets::PresetBar bar{library, host, {"PRESETS"}};
            bar.setSize(320, 30);
            bar.setLoaded(row(index));
            const auto image = tesk::uitest::paintToImage(bar, scale);
            sheet.add(image, image.getBounds());

            expectShows(image, bar.nameArea().reduced(2, 3), sample, scale, "the bar");
        }

        sheet.write("preset-scripts-bar-" + juce::String(scale, 0) + "x");
    }
}

TEST_F(PresetScriptsTest, EveryScriptShowsInTheEditCardsFieldAndTheSearchBox)
{
    for (const auto scale : {1.0f, 2.0f})
    {
        Sheet cardSheet, searchSheet;

        for (const auto& sample : samples())
        {
            const auto index = rowOf(sample);
            ASSERT_GE(index, 0) << sample.what;
            // The card must be visible before its field is measured. It is hidden again once
            // painted so it cannot cover the search box in the following paint.
            select(index);
            browser->beginEdit();
            ASSERT_TRUE(browser->saveCard.isVisible()) << sample.what;

            // Only the text: no selection highlight, no caret.
            auto& field = browser->saveCard.nameField;
            field.setHighlightedRegion({});
            field.setCaretVisible(false);
            const auto fieldArea = inBrowser(field);
            const auto card = tesk::uitest::paintToImage(*browser, scale);
            cardSheet.add(card, tesk::uitest::toImageArea(fieldArea, scale));
            expectShows(card, fieldArea.reduced(4), sample, scale, "the card's name field");
            browser->saveCard.setVisible(false);

            browser->searchBox.setText(sample.name, false);
            browser->searchBox.setHighlightedRegion({});
            browser->searchBox.setCaretVisible(false);
            const auto searchArea = inBrowser(browser->searchBox);
            const auto search = tesk::uitest::paintToImage(*browser, scale);
            searchSheet.add(search, tesk::uitest::toImageArea(searchArea, scale));
            expectShows(search, searchArea.reduced(4), sample, scale, "the search box");
            // Emptying the box keeps one sample's text from showing under the next.
            browser->searchBox.clear();
        }

        cardSheet.write("preset-scripts-card-field-" + juce::String(scale, 0) + "x");
        searchSheet.write("preset-scripts-search-" + juce::String(scale, 0) + "x");
    }
}

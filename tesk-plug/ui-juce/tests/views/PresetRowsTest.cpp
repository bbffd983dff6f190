#include "PresetBrowserFixture.h"

namespace
{
using tesk::uitest::PresetBrowser;
using tesk::uitest::PresetBrowserFixture;
using tesk::uitest::PresetRow;

const juce::Colour kSelection{0xffffe135u};
const juce::Colour kPanelRaised{0xff241030u};

/** Pixels of `area` within `tolerance` of `colour` on every channel. */
int pixelsNear(const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area, int tolerance = 24)
{
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    auto count = 0;

    for (auto y = area.getY(); y < area.getBottom(); ++y)
        for (auto x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = pixels.getPixelColour(x, y);
            if (std::abs(p.getRed() - colour.getRed()) <= tolerance &&
                std::abs(p.getGreen() - colour.getGreen()) <= tolerance &&
                std::abs(p.getBlue() - colour.getBlue()) <= tolerance)
                ++count;
        }

    return count;
}

PresetRow presetRow(const std::string& name, std::vector<std::string> tags, bool factory = false)
{
    PresetRow row;
    row.path = "/presets/" + name + ".tkshaperpreset";
    row.name = name;
    row.author = "Ann Example";
    row.tags = std::move(tags);
    row.isFactory = factory;
    return row;
}

class PresetRowsTest : public PresetBrowserFixture
{
protected:
    /** A row as the list shows it, over the list's own fill and separator. */
    juce::Image paintRow(PresetBrowser::RowComponent& row, bool selected, const juce::String& name)
    {
        juce::Image image(juce::Image::ARGB, row.getWidth(), row.getHeight(), true);
        {
            juce::Graphics g(image);
            g.fillAll(kPanelRaised);
            browser->paintListBoxItem(0, g, row.getWidth(), row.getHeight(), selected);
            row.paintEntireComponent(g, true);
        }
        tesk::uitest::writePng(image, name);
        return image;
    }

    std::vector<juce::String> chipTexts() const
    {
        std::vector<juce::String> texts;
        for (const auto& chip : browser->chipFlow.chipButtons())
            texts.push_back(chip->getButtonText());
        return texts;
    }

    juce::TextButton* filterChip(const juce::String& tag) const
    {
        for (const auto& chip : browser->chipFlow.chipButtons())
            if (chip->getButtonText().upToFirstOccurrenceOf("  ", false, false) == tag)
                return chip.get();
        return nullptr;
    }

    static juce::Colour fill(const juce::Button& chip)
    {
        return chip.findColour(juce::TextButton::buttonColourId);
    }
    static juce::Colour outline(const juce::Button& chip)
    {
        return chip.findColour(juce::TextButton::buttonOnColourId);
    }
};
} // namespace

TEST_F(PresetRowsTest, ChipsTakeAtMostTheRightHalfLastTagFirst)
{
    refresh();
    PresetBrowser::RowComponent row(*browser);
    row.setSize(600, 48);
    const std::string longTag(40, 'w');
    row.update(0, presetRow("Deep Bass", {"sub", longTag, "bass"}), false);

    const auto& chips = row.chipButtons();
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[0]->getButtonText(), "sub");
    EXPECT_EQ(chips[0]->getTooltip(), "Filter by sub");

    // Inner width 576: the chips may span 288 px from the right margin at 588.
    EXPECT_TRUE(chips[2]->isVisible());
    EXPECT_EQ(chips[2]->getBounds().withWidth(0),
              juce::Rectangle<int>(588 - chips[2]->getWidth(), 14, 0, 20));
    EXPECT_EQ(chips[2]->getRight(), 588);
    EXPECT_FALSE(chips[1]->isVisible()) << "the long tag would pass the half";
    EXPECT_TRUE(chips[0]->isVisible()) << "a shorter earlier tag still shows";
    EXPECT_EQ(chips[0]->getRight(), chips[2]->getX() - 6);
    EXPECT_EQ(chips[0]->getY(), 14);
    EXPECT_LE(588 - chips[0]->getX(), 288);

    // Wider, the long tag fits and takes its place between the two.
    row.setSize(1200, 48);
    EXPECT_TRUE(chips[1]->isVisible());
    EXPECT_EQ(chips[1]->getRight(), chips[2]->getX() - 6);
    EXPECT_EQ(chips[0]->getRight(), chips[1]->getX() - 6);
}

TEST_F(PresetRowsTest, RowsKeepTheirChipsUntilTheTagsChange)
{
    refresh();
    PresetBrowser::RowComponent row(*browser);
    row.setSize(600, 48);
    row.update(0, presetRow("One", {"bass", "pad"}), false);
    const auto* first = row.chipButtons()[0].get();

    row.update(1, presetRow("Two", {"bass", "pad"}), true);
    EXPECT_EQ(row.chipButtons()[0].get(), first) << "same tags: same chips";
    EXPECT_EQ(row.shownIndex(), 1);
    EXPECT_EQ(row.shownRow().name, "Two");

    row.update(2, presetRow("Three", {"bass", "Pad"}), false);
    ASSERT_EQ(row.chipButtons().size(), 2u);
    EXPECT_EQ(row.chipButtons()[1]->getButtonText(), "Pad");

    row.update(3, presetRow("Four", {}), false);
    EXPECT_TRUE(row.chipButtons().empty());
}

TEST_F(PresetRowsTest, AFactoryRowShowsItsBadgeAndEndsTheTextBeforeIt)
{
    save("Listed");
    refresh();

    // With no chips the text ends at 578; the badge sits at its end, 16 px high at y = 16.
    const auto badgeWidth = tesk::ui::presets::ceilTextWidth(browser->font(10.5f, true), "FACTORY") + 10;
    const juce::Rectangle<int> badge(578 - badgeWidth, 16, badgeWidth, 16);
    const juce::Rectangle<int> gapBeforeBadge(badge.getX() - 8, 6, 8, 36);

    for (const auto factory : {false, true})
    {
        const auto kind = juce::String(factory ? "factory" : "user");
        PresetBrowser::RowComponent row(*browser);
        row.setSize(600, 48);

        row.update(0, presetRow("Pad", {}, factory), false);
        auto image = paintRow(row, false, "preset-row-" + kind);
        EXPECT_EQ(tesk::uitest::showsInk(image, kPanelRaised, badge.reduced(3)), factory) << kind;
        EXPECT_EQ(tesk::uitest::countDifferingPixels(image, kPanelRaised, {12, 0, 566, 6}), 0)
            << "nothing above";

        // A name too long for the row is cut with an ellipsis 8 px before the badge.
        row.update(0, presetRow(std::string(80, 'M'), {}, factory), false);
        image = paintRow(row, false, "preset-row-" + kind + "-long");
        EXPECT_EQ(tesk::uitest::countDifferingPixels(image, kPanelRaised, gapBeforeBadge) == 0, factory)
            << kind;
    }
}

TEST_F(PresetRowsTest, NameInkFollowsTheSelection)
{
    save("Deep Bass");
    refresh();
    PresetBrowser::RowComponent row(*browser);
    row.setSize(600, 48);
    const juce::Rectangle<int> name(12, 6, 200, 20), author(12, 26, 200, 16);

    row.update(0, presetRow("Deep Bass", {}), false);
    auto image = paintRow(row, false, "preset-row-unselected");
    EXPECT_GT(pixelsNear(image, juce::Colours::white, name), 20) << "white name on the raised panel";
    EXPECT_GT(pixelsNear(image, juce::Colour(0xffbfa9c9u), author), 10) << "muted author";
    EXPECT_EQ(pixelsNear(image, juce::Colour(0xff121216u), name), 0);

    // On the yellow selection both take the dark readable ink.
    row.update(0, presetRow("Deep Bass", {}), true);
    image = paintRow(row, true, "preset-row-selected");
    EXPECT_GT(pixelsNear(image, juce::Colour(0xff121216u), name), 20);
    EXPECT_GT(pixelsNear(image, juce::Colour(0xff121216u).interpolatedWith(kSelection, 0.2f), author, 40), 3);
    EXPECT_EQ(pixelsNear(image, juce::Colour(0xffbfa9c9u), author), 0);
    EXPECT_EQ(pixelsNear(image, juce::Colours::white, name), 0);
}

TEST_F(PresetRowsTest, TheFilterFlowWrapsWhereTheNextChipWouldNotFit)
{
    save("One", {"ambient", "bass", "cinematic"});
    refresh();

    auto& flow = browser->chipFlow;
    const auto& chips = flow.chipButtons();
    ASSERT_EQ(chipTexts(), (std::vector<juce::String>{"ambient  1", "bass  1", "cinematic  1"}));

    std::vector<int> widths;
    for (const auto& chip : chips)
        widths.push_back(flow.chipLook().widthFor(chip->getButtonText()));

    const auto oneLine = widths[0] + 6 + widths[1] + 6 + widths[2];
    EXPECT_EQ(flow.layoutFor(oneLine), 20);
    EXPECT_EQ(chips[2]->getBounds(), juce::Rectangle<int>(oneLine - widths[2], 0, widths[2], 20));

    EXPECT_EQ(flow.layoutFor(oneLine - 1), 46);
    EXPECT_EQ(chips[1]->getBounds(), juce::Rectangle<int>(widths[0] + 6, 0, widths[1], 20));
    EXPECT_EQ(chips[2]->getBounds(), juce::Rectangle<int>(0, 26, widths[2], 20));
    EXPECT_EQ(flow.getHeight(), 46);

    // A chip wider than the flow is cut to its width and still gets a line of its own.
    EXPECT_EQ(flow.layoutFor(10), 72);
    EXPECT_EQ(chips[1]->getBounds(), juce::Rectangle<int>(0, 26, 10, 20));

    // No results: no chips, height 0, the flow 1 px high.
    browser->setSearchText("nothing matches this");
    tickAt(clock + 120);
    ASSERT_TRUE(browser->model.rows.empty());
    EXPECT_TRUE(chips.empty());
    EXPECT_EQ(flow.getHeight(), 1);
    EXPECT_EQ(flow.layoutFor(200), 0);
}

TEST_F(PresetRowsTest, FilterChipsAreKeptWhileTheTagsStayTheSame)
{
    save("Alpha", {"bass", "pad"});
    save("Bravo", {"bass", "pad"});
    save("Charlie", {"bass"});
    refresh();
    ASSERT_EQ(chipTexts(), (std::vector<juce::String>{"bass  3", "pad  2"}));
    const std::vector<const juce::TextButton*> before{browser->chipFlow.chipButtons()[0].get(),
                                                      browser->chipFlow.chipButtons()[1].get()};

    browser->setSearchText("Alpha");
    tickAt(clock + 120);
    ASSERT_EQ(chipTexts(), (std::vector<juce::String>{"bass  1", "pad  1"}));
    EXPECT_EQ(browser->chipFlow.chipButtons()[0].get(), before[0]);
    EXPECT_EQ(browser->chipFlow.chipButtons()[1].get(), before[1]);

    browser->setSearchText("Charlie");
    tickAt(clock + 120);
    EXPECT_EQ(chipTexts(), std::vector<juce::String>{"bass  1"});
}

TEST_F(PresetRowsTest, ARowChipAndAFilterChipToggleTheSameTag)
{
    save("Alpha", {"bass", "pad"});
    save("Bravo", {"pad"});
    refresh();

    const auto plainActive = browser->plainChipColours(true);
    const auto plainIdle = browser->plainChipColours(false);
    ASSERT_NE(plainActive.fill, plainIdle.fill);

    // From the chip in Alpha's row.
    auto* alpha = rowComponent(rowIndexNamed("Alpha"));
    ASSERT_NE(alpha, nullptr);
    tesk::uitest::click(*alpha->chipButtons()[1]);
    EXPECT_EQ(browser->model.activeTags, std::vector<std::string>{"pad"});
    ASSERT_EQ(browser->model.rows.size(), 2u) << "searched at once";
    EXPECT_EQ(fill(*filterChip("pad")), plainActive.fill);
    EXPECT_EQ(fill(*filterChip("bass")), plainIdle.fill);
    EXPECT_EQ(fill(*rowComponent(rowIndexNamed("Bravo"))->chipButtons()[0]), plainActive.fill);

    // From the filter: off again, everywhere.
    tesk::uitest::click(*filterChip("pad"));
    EXPECT_TRUE(browser->model.activeTags.empty());
    EXPECT_EQ(fill(*filterChip("pad")), plainIdle.fill);
    EXPECT_EQ(fill(*rowComponent(rowIndexNamed("Bravo"))->chipButtons()[0]), plainIdle.fill);

    tesk::uitest::click(*filterChip("bass"));
    ASSERT_EQ(browser->model.rows.size(), 1u);
    EXPECT_EQ(row(0).name, "Alpha");
}

TEST_F(PresetRowsTest, TagColoursAreTheSameInRowsAndFilterInAnyLetterCase)
{
    save("Alpha", {"Bass"});
    save("Bravo", {"bass"});
    const std::vector<juce::Colour> colours{juce::Colour(0xff1a73ffu), juce::Colour(0xffff2d78u),
                                            juce::Colour(0xff00cc44u), juce::Colour(0xffffe135u),
                                            juce::Colour(0xff9a5cffu)};
    browser->setTagColours(colours);
    refresh();

    const auto bass = *browser->tagColour("bass");
    EXPECT_EQ(fill(*rowComponent(rowIndexNamed("Alpha"))->chipButtons()[0]), bass);
    EXPECT_EQ(fill(*rowComponent(rowIndexNamed("Bravo"))->chipButtons()[0]), bass);

    ASSERT_EQ(browser->chipFlow.chipButtons().size(), 1u) << "one tag in any letter case";
    const auto& filter = *browser->chipFlow.chipButtons()[0];
    EXPECT_EQ(outline(filter), bass) << "an idle filter chip: a faint tint with a full-colour outline";
    EXPECT_EQ(fill(filter), kPanelRaised.overlaidWith(bass.withAlpha(0.28f)));

    browser->toggleTagFilter("BASS");
    const auto& active = *browser->chipFlow.chipButtons()[0];
    EXPECT_EQ(fill(active), bass);
    EXPECT_EQ(outline(*rowComponent(0)->chipButtons()[0]), tesk::ui::readableInk(bass));
}

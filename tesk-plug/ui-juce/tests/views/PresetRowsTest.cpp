/*
 * Tests for the preset browser's tag chips: those inside each list row and those in the filter
 * flow above the list. Each test saves presets through the fixture, calls refresh, then either
 * builds a standalone RowComponent and feeds it rows with update, or inspects browser->chipFlow
 * and browser->chipViewport. The fixture subclass adds helpers that read filter chip texts, find a
 * filter chip by its tag, fill the library with hundreds of distinct tags, and assert that the
 * flow only keeps buttons near the viewport's view area. Painted checks render rows or the whole
 * browser into images and count pixels within a per-channel tolerance of an expected colour.
 */
#include "PresetBrowserFixture.h"

#include <set>

namespace
{
using tesk::uitest::PresetBrowser;
using tesk::uitest::PresetBrowserFixture;
using tesk::uitest::PresetRow;

// Fill of a selected row; the selected-author check blends the dark ink 20% toward it to get the
// expected muted ink.
const juce::Colour kSelection{0xffffe135u};
// Background paintRow lays under every row, and the baseline for the "no ink here" checks and for
// the tint expected on idle filter chips.
const juce::Colour kPanelRaised{0xff241030u};

/** Pixels of `area` within `tolerance` of `colour` on every channel. */
int pixelsNear(const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area, int tolerance = 24)
{
    // The area is used as given and not clipped, so callers pass rectangles that lie inside the
    // image.
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    auto count = 0;

    for (auto y = area.getY(); y < area.getBottom(); ++y)
        for (auto x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = pixels.getPixelColour(x, y);
            // Alpha is ignored and a difference equal to the tolerance still counts: with an
            // expected red of 200 and tolerance 24, reds 176 through 224 pass.
            if (std::abs(p.getRed() - colour.getRed()) <= tolerance &&
                std::abs(p.getGreen() - colour.getGreen()) <= tolerance &&
                std::abs(p.getBlue() - colour.getBlue()) <= tolerance)
                ++count;
        }

    return count;
}

// Five colours handed to setTagColours in the many-tag tests; which tag gets which colour is the
// browser's choice.
const std::vector<juce::Colour> kTagColours{juce::Colour(0xff1a73ffu), juce::Colour(0xffff2d78u),
                                            juce::Colour(0xff00cc44u), juce::Colour(0xffffe135u),
                                            juce::Colour(0xff9a5cffu)};

/** A host look-and-feel whose overlay text runs wider than the kit's. */
class ScaledOverlayFonts : public juce::LookAndFeel_V4, public tesk::ui::OverlayFontMethods
{
public:
    // A widthScale of 1.5 stretches every overlay glyph by half again horizontally, so chips
    // measured with this font come out wider.
    explicit ScaledOverlayFonts(float widthScale) : scale(widthScale) {}

    // Keeps the kit's body font height and weight and only changes horizontal scale, so chip
    // heights stay the same while widths grow.
    juce::Font getOverlayFont(float height, bool bold) override
    {
        return tesk::ui::fonts::body(height, bold).withHorizontalScale(scale);
    }

private:
    float scale;
};

// Builds a row in memory without touching the library; the path is
// "/presets/<name>.tkshaperpreset", so "Deep Bass" gives "/presets/Deep Bass.tkshaperpreset".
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

// Fixture with helpers shared by the row and filter-flow tests; browser, save, refresh, tickAt and
// clock come from PresetBrowserFixture.
class PresetRowsTest : public PresetBrowserFixture
{
protected:
    /** A row as the list shows it, over the list's own fill and separator. */
    juce::Image paintRow(PresetBrowser::RowComponent& row, bool selected, const juce::String& name)
    {
        // Cleared ARGB image the size of the row, so anything not painted below stays transparent.
        juce::Image image(juce::Image::ARGB, row.getWidth(), row.getHeight(), true);
        {
            // The Graphics lives in its own block so all its drawing is done before the image is
            // written and returned.
            juce::Graphics g(image);
            // Layers in list order: panel fill, then the list's own item painting for row 0
            // (selection fill and separator), then the row component on top.
            g.fillAll(kPanelRaised);
            browser->paintListBoxItem(0, g, row.getWidth(), row.getHeight(), selected);
            row.paintEntireComponent(g, true);
        }
        // Writes the image under the given name so a failing pixel check can be looked at.
        tesk::uitest::writePng(image, name);
        return image;
    }

    std::vector<juce::String> chipTexts() const
    {
        std::vector<juce::String> texts;
        // Only chips that currently own a button are listed, in button order; filter chip text has
        // the form "<tag>  <count>".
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

    /** `presets` presets of five tags each, all different: "tag 000" to "tag 599" for 120. */
    void saveManyTags(int presets)
    {
        for (int i = 0; i < presets; ++i)
        {
            std::vector<std::string> tags;
            for (int t = 0; t < 5; ++t)
                tags.push_back("tag " + juce::String(5 * i + t).paddedLeft('0', 3).toStdString());
            save("Preset " + std::to_string(i), tags);
        }
    }

    static std::string tagOf(const juce::String& chipText)
    {
        // Same split as filterChip: "tag 599  1" gives "tag 599".
        return chipText.upToFirstOccurrenceOf("  ", false, false).toStdString();
    }

    /** Every chip the chip viewport shows has a visible button with the chip's place, text
        and colours; the others have none, but for a line above and below the view. */
    void expectButtonsOnlyWhereTheViewShows()
    {
        auto& flow = browser->chipFlow;
        const auto view = browser->chipViewport.getViewArea();
        // The band extends one chip line beyond the view on each side: a 20 px chip plus the 6 px
        // line gap the flow test measures.
        const auto near = view.expanded(0, 26);
        auto visibleChildren = 0;
        // Every visible child must be a listed chip button, so any extra button the flow keeps in
        // reserve has to be hidden.
        for (auto* child : flow.getChildren())
            visibleChildren += child->isVisible() ? 1 : 0;
        EXPECT_EQ(visibleChildren, (int)flow.chipButtons().size()) << "spare buttons are hidden";

        for (int i = 0; i < flow.chipCount(); ++i)
        {
            const auto bounds = flow.chipBounds(i);
            auto* button = flow.buttonFor(i);

            // A chip not touching the band must own no button.
            if (!bounds.intersects(near))
            {
                EXPECT_EQ(button, nullptr) << "chip " << i << " is far out of view";
                continue;
            }

            ASSERT_NE(button, nullptr) << "chip " << i;
            EXPECT_TRUE(button->isVisible());
            EXPECT_EQ(button->getBounds(), bounds);
            EXPECT_EQ(button->getButtonText(), flow.chipText(i));
            // The chip's laid-out width must equal what the current chip look measures for its
            // text.
            EXPECT_EQ(bounds.getWidth(), flow.chipLook().widthFor(flow.chipText(i)));

            const auto tag = tagOf(flow.chipText(i));
            // Dereferences without a check, so callers set tag colours before using this helper.
            const auto colour = *browser->tagColour(tag);
            // Fill and outline swap roles with the active state: an active chip is filled with its
            // colour and outlined in half-alpha readable ink, an idle chip is a 28% tint of its
            // colour over the panel with a full-colour outline.
            if (browser->isTagActive(tag))
                EXPECT_EQ(fill(*button), colour) << tag;
            else
                EXPECT_EQ(fill(*button), kPanelRaised.overlaidWith(colour.withAlpha(0.28f))) << tag;
            EXPECT_EQ(outline(*button),
                      browser->isTagActive(tag) ? tesk::ui::readableInk(colour).withAlpha(0.5f) : colour);
        }
    }

    // Child pointers as a set, so tests can compare which button objects exist before and after a
    // step.
    std::set<juce::Component*> flowChildren() const
    {
        std::set<juce::Component*> children;
        for (auto* child : browser->chipFlow.getChildren())
            children.insert(child);
        return children;
    }

    // Chips keep their fill under buttonColourId and their outline under buttonOnColourId, as
    // these expectations read them.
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
    // The row needs the browser refreshed before it can be laid out against it.
    refresh();
    PresetBrowser::RowComponent row(*browser);
    // A 600 px row has 12 px margins, so the chips end at 588 and may reach left as far as 300,
    // half of the 576 px inner width.
    row.setSize(600, 48);
    // A 40-character tag is too wide for half of a 600 px row but fits in half of a 1200 px row.
    const std::string longTag(40, 'w');
    row.update(0, presetRow("Deep Bass", {"sub", longTag, "bass"}), false);

    const auto& chips = row.chipButtons();
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[0]->getButtonText(), "sub");
    EXPECT_EQ(chips[0]->getTooltip(), "Filter by sub");

    // Inner width 576: the chips may span 288 px from the right margin at 588.
    EXPECT_TRUE(chips[2]->isVisible());
    // Comparing with width 0 checks x, y = 14 and height 20 while ignoring the measured width.
    EXPECT_EQ(chips[2]->getBounds().withWidth(0),
              juce::Rectangle<int>(588 - chips[2]->getWidth(), 14, 0, 20));
    EXPECT_EQ(chips[2]->getRight(), 588);
    EXPECT_FALSE(chips[1]->isVisible()) << "the long tag would pass the half";
    EXPECT_TRUE(chips[0]->isVisible()) << "a shorter earlier tag still shows";
    // Chips run right to left from the last tag with 6 px gaps; the hidden long tag leaves no gap,
    // so "sub" sits directly left of "bass".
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
    // Chip buttons are compared by pointer, so reuse means the same objects and not just equal
    // texts.
    refresh();
    PresetBrowser::RowComponent row(*browser);
    row.setSize(600, 48);
    row.update(0, presetRow("One", {"bass", "pad"}), false);
    const auto* first = row.chipButtons()[0].get();

    // New index, name and selection with an identical tag list keep the buttons, yet the row still
    // reports the new index and row.
    row.update(1, presetRow("Two", {"bass", "pad"}), true);
    EXPECT_EQ(row.chipButtons()[0].get(), first) << "same tags: same chips";
    EXPECT_EQ(row.shownIndex(), 1);
    EXPECT_EQ(row.shownRow().name, "Two");

    // A change of letter case counts as a tag change and the button shows the new text.
    row.update(2, presetRow("Three", {"bass", "Pad"}), false);
    ASSERT_EQ(row.chipButtons().size(), 2u);
    EXPECT_EQ(row.chipButtons()[1]->getButtonText(), "Pad");

    // An empty tag list leaves the row with no chip buttons.
    row.update(3, presetRow("Four", {}), false);
    EXPECT_TRUE(row.chipButtons().empty());
}

TEST_F(PresetRowsTest, AFactoryRowShowsItsBadgeAndEndsTheTextBeforeIt)
{
    // One saved preset so refresh has a list for the browser to lay out.
    save("Listed");
    refresh();

    // With no chips the text ends at 578; the badge sits at its end, 16 px high at y = 16.
    const auto badgeWidth = tesk::ui::presets::ceilTextWidth(browser->font(10.5f, true), "FACTORY") + 10;
    const juce::Rectangle<int> badge(578 - badgeWidth, 16, badgeWidth, 16);
    // An 8 px strip just left of the badge, covering the row's inner height from y 6 to 42.
    const juce::Rectangle<int> gapBeforeBadge(badge.getX() - 8, 6, 8, 36);

    for (const auto factory : {false, true})
    {
        const auto kind = juce::String(factory ? "factory" : "user");
        PresetBrowser::RowComponent row(*browser);
        row.setSize(600, 48);

        row.update(0, presetRow("Pad", {}, factory), false);
        auto image = paintRow(row, false, "preset-row-" + kind);
        // Looks inside the badge with 3 px cut from each edge, so only its fill and text count;
        // ink must appear there only for factory rows.
        EXPECT_EQ(tesk::uitest::showsInk(image, kPanelRaised, badge.reduced(3)), factory) << kind;
        // The top 6 px between the margins must stay bare panel for both kinds of row.
        EXPECT_EQ(tesk::uitest::countDifferingPixels(image, kPanelRaised, {12, 0, 566, 6}), 0)
            << "nothing above";

        // A name too long for the row is cut with an ellipsis 8 px before the badge.
        row.update(0, presetRow(std::string(80, 'M'), {}, factory), false);
        // For a factory row the cut name must leave the strip before the badge bare; a user row
        // has no badge, so its long name may run through that strip.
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
    // The name band spans y 6 to 26 and the author band y 26 to 42, both starting at the 12 px
    // margin.
    const juce::Rectangle<int> name(12, 6, 200, 20), author(12, 26, 200, 16);

    row.update(0, presetRow("Deep Bass", {}), false);
    auto image = paintRow(row, false, "preset-row-unselected");
    // More than 20 near-white pixels on the name and more than 10 muted pixels on the author, with
    // none of the dark ink on the name.
    EXPECT_GT(pixelsNear(image, juce::Colours::white, name), 20) << "white name on the raised panel";
    EXPECT_GT(pixelsNear(image, juce::Colour(0xffbfa9c9u), author), 10) << "muted author";
    EXPECT_EQ(pixelsNear(image, juce::Colour(0xff121216u), name), 0);

    // On the yellow selection both take the dark readable ink.
    row.update(0, presetRow("Deep Bass", {}), true);
    image = paintRow(row, true, "preset-row-selected");
    EXPECT_GT(pixelsNear(image, juce::Colour(0xff121216u), name), 20);
    // The author on a selected row is expected as the dark ink blended 20% toward the selection
    // colour, matched with a wider tolerance of 40.
    EXPECT_GT(pixelsNear(image, juce::Colour(0xff121216u).interpolatedWith(kSelection, 0.2f), author, 40), 3);
    EXPECT_EQ(pixelsNear(image, juce::Colour(0xffbfa9c9u), author), 0);
    EXPECT_EQ(pixelsNear(image, juce::Colours::white, name), 0);
}

TEST_F(PresetRowsTest, TheFilterFlowWrapsWhereTheNextChipWouldNotFit)
{
    // One preset with three tags gives three filter chips, each with count 1.
    save("One", {"ambient", "bass", "cinematic"});
    refresh();

    auto& flow = browser->chipFlow;
    const auto& chips = flow.chipButtons();
    ASSERT_EQ(chipTexts(), (std::vector<juce::String>{"ambient  1", "bass  1", "cinematic  1"}));

    std::vector<int> widths;
    for (const auto& chip : chips)
        widths.push_back(flow.chipLook().widthFor(chip->getButtonText()));

    // The exact width for one line: three chip widths plus two 6 px gaps.
    const auto oneLine = widths[0] + 6 + widths[1] + 6 + widths[2];
    // layoutFor returns the flow's height: 20 for one line, 46 for two (20 + 6 + 20), 72 for
    // three.
    EXPECT_EQ(flow.layoutFor(oneLine), 20);
    // At the exact width the last chip's right edge meets the flow's right edge.
    EXPECT_EQ(chips[2]->getBounds(), juce::Rectangle<int>(oneLine - widths[2], 0, widths[2], 20));

    // One pixel narrower, "cinematic" no longer fits and wraps to x 0, y 26.
    EXPECT_EQ(flow.layoutFor(oneLine - 1), 46);
    EXPECT_EQ(chips[1]->getBounds(), juce::Rectangle<int>(widths[0] + 6, 0, widths[1], 20));
    EXPECT_EQ(chips[2]->getBounds(), juce::Rectangle<int>(0, 26, widths[2], 20));
    EXPECT_EQ(flow.getHeight(), 46);

    // A chip wider than the flow is cut to its width and still gets a line of its own.
    EXPECT_EQ(flow.layoutFor(10), 72);
    EXPECT_EQ(chips[1]->getBounds(), juce::Rectangle<int>(0, 26, 10, 20));

    // No results: no chips, height 0, the flow 1 px high.
    browser->setSearchText("nothing matches this");
    // The search runs after the fixture's delay, so the clock is advanced 120 ticks past now.
    tickAt(clock + 120);
    ASSERT_TRUE(browser->model.rows.empty());
    EXPECT_TRUE(chips.empty());
    // With no chips layoutFor reports 0, yet the flow component itself is left 1 px high.
    EXPECT_EQ(flow.getHeight(), 1);
    EXPECT_EQ(flow.layoutFor(200), 0);
}

TEST_F(PresetRowsTest, FilterChipsAreKeptWhileTheTagsStayTheSame)
{
    save("Alpha", {"bass", "pad"});
    save("Bravo", {"bass", "pad"});
    save("Charlie", {"bass"});
    refresh();
    // Counts are the number of listed presets carrying each tag: bass in three, pad in two.
    ASSERT_EQ(chipTexts(), (std::vector<juce::String>{"bass  3", "pad  2"}));
    const std::vector<const juce::TextButton*> before{browser->chipFlow.chipButtons()[0].get(),
                                                      browser->chipFlow.chipButtons()[1].get()};

    browser->setSearchText("Alpha");
    // Searching for "Alpha" changes only the counts; the tag set is the same, so the same button
    // objects stay.
    tickAt(clock + 120);
    ASSERT_EQ(chipTexts(), (std::vector<juce::String>{"bass  1", "pad  1"}));
    EXPECT_EQ(browser->chipFlow.chipButtons()[0].get(), before[0]);
    EXPECT_EQ(browser->chipFlow.chipButtons()[1].get(), before[1]);

    browser->setSearchText("Charlie");
    tickAt(clock + 120);
    // Only Charlie is listed, and it has no pad tag, so only the bass chip remains.
    EXPECT_EQ(chipTexts(), std::vector<juce::String>{"bass  1"});
}

TEST_F(PresetRowsTest, ARowChipAndAFilterChipToggleTheSameTag)
{
    save("Alpha", {"bass", "pad"});
    save("Bravo", {"pad"});
    refresh();

    // No tag colours are set here, so chips use the browser's plain active and idle colours, which
    // must differ for the checks to mean anything.
    const auto plainActive = browser->plainChipColours(true);
    const auto plainIdle = browser->plainChipColours(false);
    ASSERT_NE(plainActive.fill, plainIdle.fill);

    // From the chip in Alpha's row.
    auto* alpha = rowComponent(rowIndexNamed("Alpha"));
    ASSERT_NE(alpha, nullptr);
    // Chip 1 in Alpha's row is "pad"; clicking it toggles the same filter the flow's "pad" chip
    // does, and the list is searched again without a clock tick.
    tesk::uitest::click(*alpha->chipButtons()[1]);
    EXPECT_EQ(browser->model.activeTags, std::vector<std::string>{"pad"});
    ASSERT_EQ(browser->model.rows.size(), 2u) << "searched at once";
    EXPECT_EQ(fill(*filterChip("pad")), plainActive.fill);
    EXPECT_EQ(fill(*filterChip("bass")), plainIdle.fill);
    // The active state is shared by tag, so Bravo's "pad" row chip turns active too.
    EXPECT_EQ(fill(*rowComponent(rowIndexNamed("Bravo"))->chipButtons()[0]), plainActive.fill);

    // From the filter: off again, everywhere.
    tesk::uitest::click(*filterChip("pad"));
    EXPECT_TRUE(browser->model.activeTags.empty());
    EXPECT_EQ(fill(*filterChip("pad")), plainIdle.fill);
    EXPECT_EQ(fill(*rowComponent(rowIndexNamed("Bravo"))->chipButtons()[0]), plainIdle.fill);

    // Filtering by bass leaves Alpha alone, as Bravo lacks that tag.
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
    // Colours are set before refresh so the first layout already uses them.
    browser->setTagColours(colours);
    refresh();

    // The colour is looked up by tag in lower case; both "Bass" and "bass" chips must carry it.
    const auto bass = *browser->tagColour("bass");
    EXPECT_EQ(fill(*rowComponent(rowIndexNamed("Alpha"))->chipButtons()[0]), bass);
    EXPECT_EQ(fill(*rowComponent(rowIndexNamed("Bravo"))->chipButtons()[0]), bass);

    ASSERT_EQ(browser->chipFlow.chipButtons().size(), 1u) << "one tag in any letter case";
    const auto& filter = *browser->chipFlow.chipButtons()[0];
    EXPECT_EQ(outline(filter), bass) << "an idle filter chip: a faint tint with a full-colour outline";
    EXPECT_EQ(fill(filter), kPanelRaised.overlaidWith(bass.withAlpha(0.28f)));

    // Toggling with upper-case letters activates the one merged filter chip.
    browser->toggleTagFilter("BASS");
    const auto& active = *browser->chipFlow.chipButtons()[0];
    EXPECT_EQ(fill(active), bass);
    // An active row chip is outlined in full readable ink, while an active filter chip uses it at
    // half alpha.
    EXPECT_EQ(outline(*rowComponent(0)->chipButtons()[0]), tesk::ui::readableInk(bass));
}

TEST_F(PresetRowsTest, HundredsOfTagsGetButtonsOnlyWhereTheChipViewportShows)
{
    // 120 presets of five tags give 600 filter chips, each with count 1.
    saveManyTags(120);
    browser->setTagColours(kTagColours);
    refresh();

    auto& flow = browser->chipFlow;
    ASSERT_EQ(flow.chipCount(), 600);
    EXPECT_EQ(flow.chipText(0), "tag 000  1");
    // The flow is laid out to its full height even though fewer than 60 chips get buttons.
    EXPECT_EQ(flow.getHeight(), flow.chipBounds(599).getBottom()) << "the flow is as high as all its chips";
    EXPECT_LT(flow.chipButtons().size(), 60u);
    expectButtonsOnlyWhereTheViewShows();

    // Scrolled to the end, the last chips have the buttons.
    browser->chipViewport.setViewPosition(0, flow.getHeight());
    ASSERT_GT(browser->chipViewport.getViewPositionY(), 0);
    EXPECT_EQ(flow.buttonFor(0), nullptr);
    ASSERT_NE(flow.buttonFor(599), nullptr);
    expectButtonsOnlyWhereTheViewShows();

    // A click on one of them filters by its tag, and the filter's chips show at once.
    auto* last = flow.buttonFor(599);
    ASSERT_EQ(last->getButtonText(), "tag 599  1");
    tesk::uitest::click(*last);
    // Tag 599 belongs only to Preset 119, so one row remains and the flow drops to that preset's
    // five tags, with the view back at the top.
    EXPECT_EQ(browser->model.activeTags, std::vector<std::string>{"tag 599"});
    ASSERT_EQ(browser->model.rows.size(), 1u);
    EXPECT_EQ(row(0).name, "Preset 119");
    ASSERT_EQ(flow.chipCount(), 5);
    EXPECT_EQ(browser->chipViewport.getViewPositionY(), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(flow.buttonFor(i), nullptr) << i;
    expectButtonsOnlyWhereTheViewShows();
    // The test expects "tag 599" as chip 4 of the five, filled with its full colour now that it is
    // active.
    EXPECT_EQ(fill(*flow.buttonFor(4)), *browser->tagColour("tag 599")) << "active";

    // And off again from the same chip.
    tesk::uitest::click(*flow.buttonFor(4));
    EXPECT_TRUE(browser->model.activeTags.empty());
    // Turning the filter off from that chip brings back all 600 chips.
    EXPECT_EQ(flow.chipCount(), 600);
    expectButtonsOnlyWhereTheViewShows();
}

TEST_F(PresetRowsTest, RefreshesAndScrollingHandTheSameFilterButtonsToOtherChips)
{
    saveManyTags(120);
    browser->setTagColours(kTagColours);
    refresh();
    auto& viewport = browser->chipViewport;

    // One pass down the flow makes the buttons a view in the middle needs.
    for (const auto y : {0, 300, 100000, 0})
        viewport.setViewPosition(0, y);
    // The button set after that pass; no later step may add or delete a flow child.
    const auto buttons = flowChildren();

    // Each step changes the chips or the view: a search, a scroll to the end, a tag filter on and
    // off, clearing the search, a scroll, and resetting the colours.
    const std::vector<std::function<void()>> steps{
        [this]
        {
            browser->setSearchText("preset 1");
            tickAt(clock + 120);
        },
        [&viewport] { viewport.setViewPosition(0, 100000); },
        [this] { browser->toggleTagFilter("tag 100"); },
        [this] { browser->toggleTagFilter("tag 100"); },
        [this]
        {
            browser->setSearchText({});
            tickAt(clock + 120);
        },
        [&viewport] { viewport.setViewPosition(0, 300); },
        [this]
        {
            browser->setTagColours({});
            browser->setTagColours(kTagColours);
        },
    };

    for (size_t i = 0; i < steps.size(); ++i)
    {
        steps[i]();
        // The same child objects must survive every step, so chips are only handed buttons from
        // the existing set.
        EXPECT_EQ(flowChildren(), buttons) << "step " << i << " made or deleted buttons";
        expectButtonsOnlyWhereTheViewShows();
    }
}

TEST_F(PresetRowsTest, ChipWidthsFollowTheFontOfTheBrowsersLookAndFeel)
{
    save("One", {"ambient", "bass", "cinematic"});
    refresh();
    auto& flow = browser->chipFlow;
    // Width of "cinematic" under the kit's own font, kept to compare after the look-and-feel
    // changes.
    const auto narrow = flow.chipBounds(2).getWidth();

    ScaledOverlayFonts wide(1.5f);
    // Setting the browser's look-and-feel must re-measure and re-place every chip at once; the
    // font object must outlive its use, hence the reset at the end.
    browser->setLookAndFeel(&wide);

    EXPECT_GT(flow.chipBounds(2).getWidth(), narrow);
    for (int i = 0; i < flow.chipCount(); ++i)
    {
        EXPECT_EQ(flow.chipBounds(i).getWidth(), flow.chipLook().widthFor(flow.chipText(i))) << i;
        EXPECT_EQ(flow.buttonFor(i)->getBounds(), flow.chipBounds(i)) << i;
    }
    // The 6 px gap between chips is kept under the wider font.
    EXPECT_EQ(flow.chipBounds(1).getX(), flow.chipBounds(0).getRight() + 6);

    browser->setLookAndFeel(nullptr);
    // Clearing the look-and-feel brings back the kit's font and its narrower chips.
    EXPECT_EQ(flow.chipBounds(2).getWidth(), narrow);
}

TEST_F(PresetRowsTest, BothLayoutsShowHundredsOfTagChipsInPlaceAlsoScrolled)
{
    saveManyTags(120);
    browser->setTagColours(kTagColours);
    refresh();
    // The tag filter is turned on and then off again before any snapshot, so no filter is active
    // while drawing.
    browser->toggleTagFilter("tag 002");
    browser->toggleTagFilter("tag 002");
    const auto background = juce::Colour(0xff301838u);
    auto& flow = browser->chipFlow;

    // The test tells the two sizes apart by isHorizontal; each is snapshotted at the top and
    // scrolled to y 2000.
    for (const auto size : {juce::Rectangle<int>(0, 0, 1000, 600), juce::Rectangle<int>(0, 0, 1200, 500)})
    {
        browser->setBounds(size);
        const auto layout = juce::String(browser->isHorizontal() ? "horizontal" : "stacked");

        for (const auto y : {0, 2000})
        {
            browser->chipViewport.setViewPosition(0, y);
            const auto name = "preset-browser-many-tags-" + layout + (y == 0 ? "" : "-scrolled");
            const auto view = browser->chipViewport.getViewArea();

            for (const auto scale : {1.0f, 2.0f})
            {
                SCOPED_TRACE(name + " @" + juce::String(scale));
                const auto image = tesk::uitest::snapshot(
                    *browser, name + "@" + juce::String((int)scale) + "x", scale, background);
                auto checked = 0;

                // Each chip wholly in view shows its fill and, on it, its text.
                for (int i = 0; i < flow.chipCount(); ++i)
                {
                    const auto bounds = flow.chipBounds(i);
                    // Only chips wholly inside the view area are checked, as partly visible ones
                    // may be clipped by the viewport.
                    if (!view.contains(bounds))
                        continue;

                    const auto inBrowser = browser->getLocalArea(&flow, bounds);
                    // The chip's area in browser coordinates, cut by 3 px to skip its outline,
                    // then scaled to image pixels.
                    const auto area = tesk::uitest::toImageArea(inBrowser.reduced(3), scale);
                    const auto chipFill = fill(*flow.buttonFor(i));
                    // Over a third of that area must match the chip's fill within 4 per channel,
                    // and some other ink, its text, must show on it.
                    EXPECT_GT(pixelsNear(image, chipFill, area, 4), area.getWidth() * area.getHeight() / 3)
                        << i;
                    EXPECT_TRUE(tesk::uitest::showsInk(image, chipFill, area)) << i;
                    ++checked;
                }

                // The wide horizontal layout must show more than 50 whole chips, the stacked one
                // more than 10.
                EXPECT_GT(checked, browser->isHorizontal() ? 50 : 10);
            }
        }
    }
}

/*
 * Tests how ThemedOverlay resolves colours for the preset browser, preset bar and update overlay
 * families. Resolution starts from the built-in defaults. Base colours such as accent and
 * background set on the look-and-feel come next, mapped per family. Family colours on the
 * look-and-feel beat those, and a palette pushed as the component's own colours beats everything.
 * ProbeOverlay counts every call to repushWidgetColours and exposes the colour it pushed into its
 * child button, so tests can see both what col returns and when the widgets get re-coloured.
 */
#include <tesk_ui_kit/tesk_ui_kit.h>
#include <tesk_ui_presets/tesk_ui_presets.h>
#include <tesk_ui_update/tesk_ui_update.h>

#include <gtest/gtest.h>

namespace
{
using tesk::ui::OverlayColourIds;
using tesk::ui::presets::PresetBarColourIds;
using tesk::ui::presets::PresetBrowserColourIds;
using tesk::ui::update::UpdateOverlayColourIds;

/** An overlay of one family that pushes one role into a child button, as the real
    overlays push theirs into their widgets. */
class ProbeOverlay : public tesk::ui::ThemedOverlay
{
public:
    // The map decides which base colour each family id falls back to; the defaults make a browser
    // overlay that pushes its selection colour.
    ProbeOverlay(tesk::ui::BaseColourMap map = &tesk::ui::presets::baseCounterpartOfPresetColour,
                 int pushedRole = PresetBrowserColourIds::selection)
        : ThemedOverlay(map), role(pushedRole)
    {
        addAndMakeVisible(button);
        // This first re-colouring at the end of construction is why recolours reads 1 on a fresh
        // probe.
        applyTheme();
    }

    void setPalette(const tesk::ui::presets::PresetBrowserPalette& palette)
    {
        // toArray yields one colour per id from first upward, and setting them in one call costs a
        // single re-colouring.
        const auto colours = palette.toArray();
        setOwnColours(PresetBrowserColourIds::first, colours.data(), (int)colours.size());
    }

    // Removes the whole id range, so lookups fall back to the look-and-feel and the defaults
    // again.
    void clearPalette() { removeOwnColours(PresetBrowserColourIds::first, PresetBrowserColourIds::count); }

    // Reads back whatever repushWidgetColours last set on the child button.
    juce::Colour pushed() const { return button.findColour(juce::TextButton::buttonColourId); }

    int recolours = 0;

private:
    // Called by ThemedOverlay on each event that can change a colour; the counter lets tests check
    // that a batch causes exactly one call.
    void repushWidgetColours() override
    {
        ++recolours;
        button.setColour(juce::TextButton::buttonColourId, col(role));
    }

    int role;
    juce::TextButton button;
};

const juce::Colour red{0xffff0000u}, green{0xff00ff00u}, blue{0xff0000ffu}, white{0xffffffffu};
} // namespace

TEST(OverlayColours, EveryFamilyStartsFromTheBuiltInDefaults)
{
    // Expected ARGB values per family, in id order from each family's first id.
    const juce::uint32 browser[] = {0xff120716, 0xff1a0b1f, 0xff241030, 0xff3c2148, 0xffffe135,
                                    0xffffffff, 0xfff2eaf4, 0xffbfa9c9, 0xff000000, 0xff0c040f,
                                    0xffff7a7a, 0xffffe135, 0xff241030, 0xffffe135};
    const juce::uint32 bar[] = {0xff120716, 0xffffe135, 0xff000000, 0xffffe135, 0xffbfa9c9};
    const juce::uint32 update[] = {0xff120716, 0xff1a0b1f, 0xffffe135, 0xffffffff,
                                   0xfff2eaf4, 0xffbfa9c9, 0xff000000};

    const auto browserPalette = tesk::ui::presets::PresetBrowserPalette::defaultPalette().toArray();
    const auto barPalette = tesk::ui::presets::PresetBarPalette::defaultPalette().toArray();
    ProbeOverlay browserOverlay;
    ProbeOverlay barOverlay(&tesk::ui::presets::baseCounterpartOfPresetBarColour);
    ProbeOverlay updateOverlay(&tesk::ui::update::baseCounterpartOfUpdateColour);

    // Both the palette struct and col on a fresh overlay must agree with the table, id by id.
    for (int i = 0; i < PresetBrowserColourIds::count; ++i)
    {
        EXPECT_EQ(browserPalette[(size_t)i].getARGB(), browser[i]) << "browser field " << i;
        EXPECT_EQ(browserOverlay.col(PresetBrowserColourIds::first + i).getARGB(), browser[i])
            << "browser id " << i;
    }

    for (int i = 0; i < PresetBarColourIds::count; ++i)
    {
        EXPECT_EQ(barPalette[(size_t)i].getARGB(), bar[i]) << "bar field " << i;
        EXPECT_EQ(barOverlay.col(PresetBarColourIds::first + i).getARGB(), bar[i]) << "bar id " << i;
    }

    for (int i = 0; i < UpdateOverlayColourIds::count; ++i)
        EXPECT_EQ(updateOverlay.col(UpdateOverlayColourIds::first + i).getARGB(), update[i])
            << "update id " << i;

    // The browser's default selection colour is what the probe pushed during construction.
    EXPECT_EQ(browserOverlay.pushed(), juce::Colour(0xffffe135u));
}

TEST(OverlayColours, UnmappedIdsResolveLikeTheBackgroundNeverTransparent)
{
    ProbeOverlay overlay;
    const auto background = juce::Colour(0xff120716u);

    // Each of these ids, including 0, resolves to the overlay background rather than to
    // transparent.
    for (const int id : {0x6BC3000E, 0x6BC3FFFF, 0x6BC20000, 0x6BC40001, 0x12345, 0})
        EXPECT_EQ(overlay.col(id), background) << juce::String::toHexString(id);

    // Only a base id outside the table, asked for directly, has no colour.
    EXPECT_EQ(tesk::ui::defaultOverlayColour(0x6BC1000C), juce::Colours::transparentBlack);
    // A base id that is in the table, such as canvas, has its own default.
    EXPECT_EQ(tesk::ui::defaultOverlayColour(OverlayColourIds::canvas), juce::Colour(0xff0c040fu));

    juce::LookAndFeel_V4 lookAndFeel;
    lookAndFeel.setColour(OverlayColourIds::background, blue);
    // Setting the base background on the look-and-feel also moves what unmapped ids resolve to.
    overlay.setLookAndFeel(&lookAndFeel);
    EXPECT_EQ(overlay.col(0x6BC3000E), blue);
    overlay.setLookAndFeel(nullptr);
}

TEST(OverlayColours, BaseAccentOnTheLookAndFeelRecoloursEveryMappedIdOfEveryFamily)
{
    juce::LookAndFeel_V4 lookAndFeel;
    lookAndFeel.setColour(OverlayColourIds::accent, red);

    juce::Component host;
    // The overlays reach this look-and-feel through their parent, because JUCE components inherit
    // the nearest ancestor's look-and-feel.
    host.setLookAndFeel(&lookAndFeel);
    // A host's own colours are not part of an overlay's chain; only its look-and-feel is.
    host.setColour(OverlayColourIds::accent, green);

    ProbeOverlay browser;
    ProbeOverlay bar(&tesk::ui::presets::baseCounterpartOfPresetBarColour);
    ProbeOverlay update(&tesk::ui::update::baseCounterpartOfUpdateColour);
    // Joining as a hidden child is enough; the parent change alone triggers the re-colouring
    // checked below.
    for (auto* overlay : {&browser, &bar, &update})
        host.addChildComponent(*overlay);

    for (const int id : {PresetBrowserColourIds::accent, PresetBrowserColourIds::selection,
                         PresetBrowserColourIds::chipActive})
        EXPECT_EQ(browser.col(id), red) << juce::String::toHexString(id);

    // The bar family maps both its outline and its ink to the base accent.
    EXPECT_EQ(bar.col(PresetBarColourIds::outline), red);
    EXPECT_EQ(bar.col(PresetBarColourIds::ink), red);
    EXPECT_EQ(update.col(UpdateOverlayColourIds::accent), red);
    EXPECT_EQ(browser.col(PresetBrowserColourIds::chip), juce::Colour(0xff241030u))
        << "not mapped to the accent";
    EXPECT_EQ(browser.pushed(), red) << "joining the host re-coloured the widgets";

    // A family colour on the look-and-feel beats the base colour.
    lookAndFeel.setColour(PresetBrowserColourIds::selection, blue);
    // The family id on the look-and-feel wins for selection, while chipActive, with no family
    // colour of its own, still follows the accent.
    EXPECT_EQ(browser.col(PresetBrowserColourIds::selection), blue);
    EXPECT_EQ(browser.col(PresetBrowserColourIds::chipActive), red);

    // Detach the children and the look before the locals unwind.
    host.removeAllChildren();
    host.setLookAndFeel(nullptr);
}

TEST(OverlayColours, APushedPaletteWinsAndClearingItRestoresTheLookAndFeel)
{
    juce::LookAndFeel_V4 lookAndFeel;
    lookAndFeel.setColour(OverlayColourIds::accent, red);

    ProbeOverlay overlay;
    overlay.setLookAndFeel(&lookAndFeel);
    // The probe's selection maps to the accent, so the look's red reaches the button at once.
    EXPECT_EQ(overlay.pushed(), red);

    auto palette = tesk::ui::presets::PresetBrowserPalette::defaultPalette();
    palette.selection = blue;
    const auto before = overlay.recolours;
    overlay.setPalette(palette);

    EXPECT_EQ(overlay.recolours, before + 1) << "one re-colouring for the whole palette";
    EXPECT_EQ(overlay.col(PresetBrowserColourIds::selection), blue);
    // The palette sets every browser id, so its own accent hides the look-and-feel's red.
    EXPECT_EQ(overlay.col(PresetBrowserColourIds::accent), juce::Colour(0xffffe135u))
        << "the palette's own accent";
    EXPECT_EQ(overlay.pushed(), blue);

    overlay.clearPalette();
    EXPECT_EQ(overlay.recolours, before + 2);
    // With the palette gone, selection falls back to the look's base accent.
    EXPECT_EQ(overlay.col(PresetBrowserColourIds::selection), red);
    EXPECT_EQ(overlay.pushed(), red);

    overlay.setLookAndFeel(nullptr);
}

TEST(OverlayColours, WidgetsAreRecolouredOnEachEventThatCanChangeAColour)
{
    ProbeOverlay overlay;
    EXPECT_EQ(overlay.recolours, 1) << "at the end of construction";
    EXPECT_EQ(overlay.pushed(), juce::Colour(0xffffe135u));

    juce::LookAndFeel_V4 hostLook;
    hostLook.setColour(OverlayColourIds::accent, red);
    juce::Component host;
    host.setLookAndFeel(&hostLook);
    host.addChildComponent(overlay);
    EXPECT_EQ(overlay.pushed(), red) << "parent changed";

    juce::LookAndFeel_V4 ownLook;
    ownLook.setColour(OverlayColourIds::accent, green);
    overlay.setLookAndFeel(&ownLook);
    EXPECT_EQ(overlay.pushed(), green) << "look-and-feel changed";

    // Setting an own colour on the overlay re-colours immediately.
    overlay.setColour(PresetBrowserColourIds::selection, blue);
    EXPECT_EQ(overlay.pushed(), blue) << "own colour changed";
    // Removed so this own colour does not hide the look-and-feel change tested next.
    overlay.removeColour(PresetBrowserColourIds::selection);

    ownLook.setColour(OverlayColourIds::accent, white);
    // After changing a colour on the look-and-feel, the host calls applyTheme to push it to the
    // widgets.
    overlay.applyTheme();
    EXPECT_EQ(overlay.pushed(), white) << "the host's theme call";

    host.removeChildComponent(&overlay);
    overlay.setLookAndFeel(nullptr);
    host.setLookAndFeel(nullptr);
}

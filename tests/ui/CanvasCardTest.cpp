/*
 * Builds the editor's canvas card on its own (the spectrum and the curve editor on one card, the
 * shape strip below) with the plugin's look-and-feel, and snapshots it for three combinations of
 * theme, band, shape group and shape. CanvasCard lays the views out at fixed offsets. It routes
 * band selection through selectBand so that the processor and all three views agree. It feeds
 * audio through the processor so that the spectrum has something to draw. The test then checks
 * pixels of the 1x snapshot: label ink on every tab and button face, a curve on a chip, and the
 * selected band's badge in the spectrum.
 */
#include "CanvasTestSupport.h"
#include "ScopedTheme.h"
#include "TemporaryHome.h"

#include "ui/CurveEditor.h"
#include "ui/ShapeStrip.h"
#include "ui/ShaperTheme.h"
#include "ui/SpectrumAnalyzerComponent.h"
#include "ui/TeskShaperLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using LF = TeskShaperLookAndFeel;

// Low and High have their own accents; any other band value falls back to the mid accent.
juce::Colour accentOf(Band band)
{
    return band == Band::Low ? LF::kAccentLow : band == Band::High ? LF::kAccentHigh : LF::kAccentMid;
}

/** The card of the editor at its design size, laid out and painted as the editor does:
    the spectrum and the curve canvas on the card, the shape strip below it. */
struct CanvasCard : juce::Component
{
    // Members are built in declaration order, so the processor reference is set before the strip's
    // callback can use it; the callback flushes the state as the editor's mouse-up does.
    explicit CanvasCard(TeskShaperProcessor& shaper)
        : processor(shaper), spectrum(shaper.analyserFifo, shaper.analyserBuffer.data(),
                                      TeskShaperProcessor::kAnalyserCapacity, LF::kAccentMid),
          curveEditor(shaper),
          strip(curveEditor, shaper.undoManager, [this] { canvastest::flush(processor); })
    {
        setLookAndFeel(&lookAndFeel);
        // With the timer stopped, the spectrum only updates when playOutput calls timerCallback,
        // which keeps the snapshots repeatable.
        spectrum.stopTimer();
        spectrum.setBackground(LF::kCanvasBg);
        spectrum.setParameterState(&shaper.apvts);
        // Fixed at 48 kHz, the same rate playOutput prepares the processor with.
        spectrum.setSampleRateProvider([] { return 48000.0; });
        // A band picked in the spectrum goes through selectBand, so the processor and the other
        // views follow it.
        spectrum.onBandSelected = [this](Band band) { selectBand(band); };

        for (auto* view : std::initializer_list<juce::Component*>{&spectrum, &curveEditor, &strip})
            addAndMakeVisible(view);

        // The editor's design size places the card at (12, 48, 996, 302) and the strip 10 px
        // below it; here everything sits 40 px higher.
        setSize(1020, 410);
        // The card sits at y 8 instead of 48. The spectrum and canvas are 4 px inside it (16 = 12
        // + 4). The canvas starts at 75, right under the spectrum's bottom edge at 74, where paint
        // draws a 1 px divider.
        card = {12, 8, 996, 302};
        spectrum.setBounds(16, 12, 984, 62);
        curveEditor.setBounds(16, 75, 984, 227);
        // 10 px below the card's bottom edge (8 + 302 = 310); the test moves strip-local bounds by
        // this (12, 320) to get card coordinates.
        strip.setBounds(12, 320, 996, 38);
        // Starts on Mid so that processor.selectedBand and every view agree from the outset.
        selectBand(Band::Mid);
    }

    // The lookAndFeel member is destroyed right after this body, so the component drops its
    // pointer to it first.
    ~CanvasCard() override { setLookAndFeel(nullptr); }

    void selectBand(Band band)
    {
        processor.selectedBand = (int)band;
        curveEditor.setBand(band);
        spectrum.setSelectedBand(band);
        spectrum.setAccent(accentOf(band));
        strip.setAccent(accentOf(band));
        repaint();
    }

    void paint(juce::Graphics& g) override
    {
        // Draws a shadow offset by 4 px, then the face and a 2 px border 4 px short on the right
        // and bottom, then the canvas 4 px inside the face. With card (12, 8, 996, 302) the canvas
        // is (16, 12, 984, 290), which matches the spectrum's x and width.
        const auto c = card.toFloat();
        g.fillAll(LF::kBackground);
        g.setColour(LF::kShadow);
        g.fillRect(c.getX() + 4.0f, c.getY() + 4.0f, c.getWidth() - 4.0f, c.getHeight() - 4.0f);
        g.setColour(LF::kPopout);
        g.fillRect(c.getX(), c.getY(), c.getWidth() - 4.0f, c.getHeight() - 4.0f);
        g.setColour(LF::kBorder);
        g.drawRect(juce::Rectangle<float>(c.getX(), c.getY(), c.getWidth() - 4.0f, c.getHeight() - 4.0f),
                   2.0f);
        g.setColour(LF::kCanvasBg);
        g.fillRect(c.getX() + 4.0f, c.getY() + 4.0f, c.getWidth() - 12.0f, c.getHeight() - 12.0f);
        g.setColour(LF::kBorder.withAlpha(0.35f));
        g.fillRect(c.getX() + 4.0f, (float)spectrum.getBottom(), c.getWidth() - 12.0f, 1.0f);
    }

    /** A second of music-like output through the processor's analyser queue. */
    void playOutput(float seconds)
    {
        // 0.5 s gives 24000 samples, which is exactly 50 blocks of 480; other lengths are rounded
        // up to whole blocks by the loop.
        const int samples = (int)(48000.0f * seconds);
        juce::AudioBuffer<float> block(2, 480);
        juce::MidiBuffer midi;
        // A fixed seed makes the noise, and with it the snapshot, the same on every run.
        juce::Random random(7);
        // Prepared with the block size the loop uses: 480 samples, 10 ms at 48 kHz.
        processor.prepareToPlay(48000.0, 480);

        for (int done = 0; done < samples; done += 480)
        {
            for (int i = 0; i < 480; ++i)
            {
                // Time counts from the start of playback, so the phases carry over across blocks.
                // The signal is a 110 Hz and an 1870 Hz tone plus quiet noise, never above 0.45 in
                // magnitude (0.3 + 0.1 + 0.05).
                const double t = (double)(done + i) / 48000.0;
                const float value = 0.3f * (float)std::sin(juce::MathConstants<double>::twoPi * 110.0 * t) +
                                    0.1f * (float)std::sin(juce::MathConstants<double>::twoPi * 1870.0 * t) +
                                    0.05f * (random.nextFloat() * 2.0f - 1.0f);
                block.setSample(0, i, value);
                block.setSample(1, i, value);
            }

            processor.processBlock(block, midi);
            // Called by hand because the timer is stopped, so the spectrum updates once per
            // processed block.
            spectrum.timerCallback();
        }
    }

    TeskShaperProcessor& processor;
    LF lookAndFeel;
    juce::Rectangle<int> card;
    SpectrumAnalyzerComponent spectrum;
    CurveEditor curveEditor;
    ShapeStrip strip;
};

// Takes the value in the parameter's own range and converts it to 0..1 before notifying. The id
// must name a parameter of the state.
void setParameter(TeskShaperProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// Searches the groups in order by display name; the first match wins.
const shaper::shapes::Shape& shapeNamed(const char* name)
{
    for (const auto& group : shaper::shapes::groups())
        for (const auto& shape : group.shapes)
            if (juce::String(shape.name) == name)
                return shape;

    // An unknown name throws, which fails the test rather than drawing some other shape.
    throw std::invalid_argument(name);
}
} // namespace

TEST(CanvasCard, SnapshotsAtTheDesignSizeShowEveryText)
{
    ScopedTheme theme;
    TemporaryHome home;
    // lastGroupIndex is static and shared by every ShapeStrip, so it is reset here and again at
    // the end to keep other tests independent of this one.
    ShapeStrip::lastGroupIndex = 0;
    auto processor = canvastest::makeProcessor();

    struct Case
    {
        const char* name;
        shaper::theme::ThemeConfig config;
        Band band;
        const char* shape;
        int group;
    };

    // A theme preset for the third case; the other cases use a default-constructed config.
    const auto daylight = shaper::theme::themePresets()[7].toConfig();
    const Case cases[] = {
        {"canvas-card-duck", {}, Band::Mid, "Duck", 0},
        {"canvas-card-gate8-low", {}, Band::Low, "Gate 8", 1},
        {"canvas-card-wobble-daylight", daylight, Band::High, "Wobble", 3},
    };

    for (const auto& c : cases)
    {
        shaper::theme::applyThemeConfig(c.config);
        // The Low and High switches are set so that, of the two, only the case's own band is on.
        setParameter(*processor, ParameterIDs::bandLowActive, c.band == Band::Low ? 1.0f : 0.0f);
        setParameter(*processor, ParameterIDs::bandHighActive, c.band == Band::High ? 1.0f : 0.0f);

        // A fresh card for each case. Its look-and-feel and strip are then re-themed with the
        // config just applied.
        CanvasCard card(*processor);
        card.lookAndFeel.applyThemeColours();
        card.strip.applyTheme();
        card.selectBand(c.band);
        card.strip.selectGroup(c.group);
        card.strip.applyShape(shapeNamed(c.shape));
        // The playhead at 0.3, at the curve's own height there, so that the marker sits on the
        // drawn curve.
        card.curveEditor.setPlayhead(0.3f, card.processor.engine.bands[(size_t)c.band].curve.evaluate(0.3f));
        card.playOutput(0.5f);

        // Only the 1x image is checked; the 2x snapshot is only written out.
        const auto image = tesk::uitest::snapshot(card, c.name);
        tesk::uitest::snapshot(card, juce::String(c.name) + "@2x", 2.0f);

        // Every tab and button label shows on its face.
        const auto face = [&](juce::Button& button)
        {
            // A toggled button's face uses its on colour and any other button's its plain colour;
            // the label must show against that colour.
            return button.findColour(button.getToggleState() ? juce::TextButton::buttonOnColourId
                                                             : juce::TextButton::buttonColourId);
        };

        for (int i = 0; i < card.strip.getNumTabs(); ++i)
        {
            auto& tab = *card.strip.getTab(i);
            // Moved into card coordinates by the strip's origin, then shrunk by 4 px to keep the
            // button's edges out of the check.
            EXPECT_TRUE(
                tesk::uitest::showsInk(image, face(tab), tab.getBounds().translated(12, 320).reduced(4)))
                << c.name << ": tab " << tab.getButtonText();
        }

        for (auto* button : {&card.strip.getSaveButton(), &card.strip.getLoadButton()})
            EXPECT_TRUE(tesk::uitest::showsInk(image, face(*button),
                                               button->getBounds().translated(12, 320).reduced(4)))
                << c.name << ": " << button->getButtonText();

        // The chips draw their curves.
        auto* chip = card.strip.getChip(1);
        EXPECT_TRUE(
            tesk::uitest::showsInk(image, LF::kCanvasBg, chip->getBounds().translated(12, 320).reduced(6)))
            << c.name;

        // The spectrum's badge of the selected band, at the left of its region.
        const int regionStart = c.band == Band::High ? (int)card.spectrum.freqToX(2500.0f) : 0;
        EXPECT_TRUE(tesk::uitest::showsInk(image, LF::kCanvasBg, {16 + regionStart + 3, 13, 28, 10}))
            << c.name << ": badge";
    }

    // Reset again so that later tests start from group 0.
    ShapeStrip::lastGroupIndex = 0;
}

/*
 * Tests the spectrum strip: mapping frequency to x, turning FFT frames into display levels, the
 * crossover lines you can drag, selecting bands by click, bringing bands back with a double-click,
 * removing them, and the text of labels and badges. The fixture owns a 4096-sample ring of an
 * AbstractFifo and its buffer; push writes samples into it and timerCallback consumes them. The
 * timer is stopped, so each test decides when a frame is read. useParameters hands over a
 * ParameterHost's parameter state; without it the strip only displays. Interaction tests call the
 * mouse and key handlers directly at y = 31, the middle of the 62 px strip.
 */
#include "EngineTestSupport.h"
#include "ScopedTheme.h"
#include "UiTestSupport.h"

#include "ui/SpectrumAnalyzerComponent.h"
#include "ui/TeskShaperLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
using LF = TeskShaperLookAndFeel;
using Spectrum = SpectrumAnalyzerComponent;

// The level the strip shows for an FFT magnitude: 0 at 80 dB below 1024, 1 at 1024.
float displayLevel(double magnitude)
{
    // The magnitude is taken relative to 1024, over an 80 dB span. For 512: 20·log10(512/1024) ≈
    // −6.02 dB, and (80 − 6.02) / 80 ≈ 0.925. For 1024 the level is 1, and at 80 dB down or below
    // it is clamped to 0.
    return (float)std::clamp((20.0 * std::log10(magnitude) - 20.0 * std::log10(1024.0) + 80.0) / 80.0, 0.0,
                             1.0);
}

struct SpectrumTest : testing::Test
{
    SpectrumTest()
    {
        spectrum.setSize(984, 62);
        // With the timer stopped, only the explicit timerCallback calls read the FIFO, so no frame
        // is consumed between a push and its check.
        spectrum.stopTimer(); // the tests tick it themselves
        spectrum.onBandSelected = [this](Band band) { selections.push_back(band); };
    }

    void push(const std::vector<float>& samples)
    {
        // The ring may wrap, so write gives up to two regions, which are filled in turn. The
        // returned scope completes the write when push returns, and samples beyond what it grants
        // are dropped.
        const auto scope = fifo.write((int)samples.size());
        std::copy_n(samples.begin(), scope.blockSize1, buffer.begin() + scope.startIndex1);
        std::copy_n(samples.begin() + scope.blockSize1, scope.blockSize2, buffer.begin() + scope.startIndex2);
    }

    void useParameters(bool lowOn, bool highOn)
    {
        host.set(ParameterIDs::bandLowActive, lowOn ? 1.0f : 0.0f);
        host.set(ParameterIDs::bandHighActive, highOn ? 1.0f : 0.0f);
        // Handing over the state turns on the lines, close boxes and band actions; the active
        // flags are set before it is passed.
        spectrum.setParameterState(&host.apvts);
    }

    float value(const char* id) { return host.apvts.getRawParameterValue(id)->load(); }

    juce::MouseEvent at(float x, juce::ModifierKeys keys = juce::ModifierKeys::leftButtonModifier)
    {
        // Events default to a left button at the strip's vertical middle.
        return tesk::uitest::mouseEvent(spectrum, {x, 31.0f}, keys);
    }

    void dragLine(float from, float to)
    {
        spectrum.mouseDown(at(from));
        spectrum.mouseDrag(at(to));
        spectrum.mouseUp(at(to));
    }

    enginetest::ParameterHost host;
    juce::AbstractFifo fifo{4096};
    std::array<float, 4096> buffer{};
    Spectrum spectrum{fifo, buffer.data(), 4096, juce::Colour(0xffff2d78u)};
    std::vector<Band> selections;
};
} // namespace

TEST_F(SpectrumTest, TheAxisEndsAtTheNyquistFrequency)
{
    // With no provider, or one that returns 0, the strip falls back to a 24000 Hz Nyquist;
    // otherwise it uses half the rate, so 96000 gives 48000.
    EXPECT_EQ(spectrum.nyquist(), 24000.0f) << "no provider";
    spectrum.setSampleRateProvider([] { return 0.0; });
    EXPECT_EQ(spectrum.nyquist(), 24000.0f);
    spectrum.setSampleRateProvider([] { return 96000.0; });
    EXPECT_EQ(spectrum.nyquist(), 48000.0f);

    spectrum.setSampleRateProvider([] { return 48000.0; });
    // Frequencies outside the axis clamp to its ends: 10 Hz to x = 0, and 30000 Hz to the 984 px
    // right edge. In reverse, x = 2000 maps back to the 24000 Hz top.
    EXPECT_EQ(spectrum.freqToX(10.0f), 0.0f);
    EXPECT_NEAR(spectrum.freqToX(24000.0f), 984.0f, 1e-3f);
    EXPECT_NEAR(spectrum.freqToX(30000.0f), 984.0f, 1e-3f);
    EXPECT_NEAR(spectrum.xToFreq(spectrum.freqToX(250.0f)), 250.0f, 0.01f);
    EXPECT_NEAR(spectrum.xToFreq(2000.0f), 24000.0f, 0.1f);
}

TEST_F(SpectrumTest, AFrameOf1024SamplesShowsFullScaleAtTheLevelOfItsMagnitude)
{
    spectrum.setSampleRateProvider([] { return 48000.0; });

    struct Case
    {
        const char* what;
        double cyclesPerFrame; // 0: a constant signal
        int point;
        float expected;
    };

    // Display point 200 reads bin round(f / 24000 * 512) of its frequency f.
    const double frequency200 = 20.0 * std::exp(200.0 / 255.0 * std::log(1200.0));
    const int bin200 = (int)std::lround(frequency200 / 24000.0 * 512.0);

    // Through the normalised Hann window a full-scale sine at a bin's centre has the
    // magnitude 512 and a constant of 1 the magnitude 1024.
    const Case cases[] = {
        {"a sine at the bin of point 200", (double)bin200, 200, displayLevel(512.0)},
        {"a sine at bin 511, read by the last point", 511.0, 255, displayLevel(512.0)},
        {"a constant, read by the first point (bin 0)", 0.0, 0, 1.0f},
    };

    // Each case is one 1024-sample frame: either a constant 1 or a sine with a whole number of
    // cycles, so its energy falls in a single bin.
    for (const auto& c : cases)
    {
        std::vector<float> frame(1024);
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = c.cyclesPerFrame == 0.0 ? 1.0f
                                               : (float)std::sin(juce::MathConstants<double>::twoPi *
                                                                 c.cyclesPerFrame * (double)i / 1024.0);

        push(frame);
        // One tick turns the one full frame into levels.
        spectrum.timerCallback();

        EXPECT_NEAR(spectrum.getLevels()[(size_t)c.point], c.expected, 2e-3f) << c.what;
        // A distant point must stay below 0.3, which shows the energy stays near its own bin.
        // Point 128 is used for the constant and point 20 for the sines.
        EXPECT_LT(spectrum.getLevels()[(size_t)(c.point == 0 ? 128 : 20)], 0.3f) << c.what << ": far away";
    }
}

TEST_F(SpectrumTest, OnlyWholeFramesAreShownAndTheLastOneWins)
{
    push(std::vector<float>(1023, 1.0f));
    spectrum.timerCallback();
    // 1023 samples make no whole frame, so nothing is read yet and the first level stays 0.
    EXPECT_EQ(spectrum.getLevels()[0], 0.0f) << "1023 samples make no frame";

    // The 1024th sample completes a constant frame, which then reads full scale at point 0.
    push(std::vector<float>(1, 1.0f));
    spectrum.timerCallback();
    EXPECT_NEAR(spectrum.getLevels()[0], 1.0f, 1e-3f);

    // Two frames in one tick: a constant, then silence.
    std::vector<float> twoFrames(2048, 0.0f);
    std::fill_n(twoFrames.begin(), 1024, 1.0f);
    push(twoFrames);
    spectrum.timerCallback();
    // Both frames are consumed in one tick, and only the silent second one is shown.
    EXPECT_EQ(fifo.getNumReady(), 0);
    for (const float level : spectrum.getLevels())
        ASSERT_EQ(level, 0.0f) << "silence shows the centre line";
}

TEST_F(SpectrumTest, SilenceDrawsOnlyTheCentreLine)
{
    ScopedTheme theme;
    push(std::vector<float>(1024, 0.0f));
    spectrum.timerCallback();

    const auto image = tesk::uitest::snapshot(spectrum, "spectrum-silence", 1.0f, LF::kCanvasBg);
    // Rows 30 to 32 hold the centre line: of 984 × 3 = 2952 pixels, more than 900 must differ from
    // the canvas.
    EXPECT_GT(tesk::uitest::countDifferingPixels(image, LF::kCanvasBg, {0, 30, 984, 3}), 900);
    // The 28 rows above and the 28 rows below, down to the strip's 62 px bottom, must be pure
    // canvas.
    EXPECT_EQ(tesk::uitest::countDifferingPixels(image, LF::kCanvasBg, {0, 0, 984, 28}), 0);
    EXPECT_EQ(tesk::uitest::countDifferingPixels(image, LF::kCanvasBg, {0, 34, 984, 28}), 0);
}

TEST_F(SpectrumTest, DraggingACrossoverStopsBelowTheNyquistAndPushesTheOtherLine)
{
    useParameters(true, true);

    struct Case
    {
        double sampleRate;
        int line; // 1 low, 2 high
        float toFrequency;
        float low, high; // expected
    };

    const Case cases[] = {
        {48000.0, 1, 5000.0f, 5000.0f, 5001.0f},  // the low line pushes the high one
        {48000.0, 2, 100.0f, 99.0f, 100.0f},      // and the high line the low one
        {48000.0, 2, 5.0f, 20.0f, 20.0f},         // neither goes below 20 Hz
        {48000.0, 2, 24000.0f, 250.0f, 20000.0f}, // the parameter's maximum stops it first
        {22050.0, 2, 11025.0f, 250.0f, 10804.5f}, // 0.98 of the Nyquist frequency
        {22050.0, 1, 11025.0f, 10804.5f, 10804.5f},
    };

    for (const auto& c : cases)
    {
        // Crossovers are reset every case, so each drag starts from 250 and 2500 Hz whatever the
        // previous case left.
        host.set(ParameterIDs::crossoverLow, 250.0f);
        host.set(ParameterIDs::crossoverHigh, 2500.0f);
        spectrum.setSampleRateProvider([rate = c.sampleRate] { return rate; });

        const float line = spectrum.freqToX(c.line == 1 ? 250.0f : 2500.0f);
        // The press lands 4 px right of the line and still grabs it. Targets at or below 20 Hz
        // drag off the left edge instead of to a computed x.
        dragLine(line + 4.0f, c.toFrequency <= 20.0f ? -10.0f : spectrum.freqToX(c.toFrequency));

        const auto context = "line " + std::to_string(c.line) + " to " + std::to_string(c.toFrequency) +
                             " at " + std::to_string(c.sampleRate);
        // The tolerance is relative, so 1e-4 of the expected value works for 20 Hz and for 20000
        // Hz alike.
        EXPECT_NEAR(value(ParameterIDs::crossoverLow), c.low, c.low * 1e-4f) << context;
        EXPECT_NEAR(value(ParameterIDs::crossoverHigh), c.high, c.high * 1e-4f) << context;
    }

    EXPECT_TRUE(selections.empty()) << "grabbing a line selects nothing";
}

TEST_F(SpectrumTest, ClicksSelectTheBandUnderThem)
{
    useParameters(true, true);
    const float xLow = spectrum.freqToX(250.0f);
    const float xHigh = spectrum.freqToX(2500.0f);

    // 30 px outside each line lands in an outer band, and the midpoint of the two lines lands in
    // Mid.
    for (const auto& [x, band] :
         {std::pair{xLow - 30.0f, Band::Low}, std::pair{(xLow + xHigh) / 2.0f, Band::Mid},
          std::pair{xHigh + 30.0f, Band::High}})
    {
        spectrum.mouseDown(at(x));
        spectrum.mouseUp(at(x));
        EXPECT_EQ(selections.back(), band);
        EXPECT_EQ(spectrum.getSelectedBand(), band);
    }

    // Without a parameter state the strip only shows the spectrum.
    Spectrum bare{fifo, buffer.data(), 4096, juce::Colours::white};
    bare.setSize(984, 62);
    bool called = false;
    bare.onBandSelected = [&called](Band) { called = true; };
    bare.mouseDown(tesk::uitest::mouseEvent(bare, {10.0f, 31.0f}));
    bare.mouseDoubleClick(tesk::uitest::mouseEvent(bare, {10.0f, 31.0f}));
    EXPECT_FALSE(called);
    EXPECT_FALSE(bare.keyPressed(juce::KeyPress(juce::KeyPress::deleteKey)));
}

TEST_F(SpectrumTest, DoubleClickBringsAnOuterBandBackAtTheClickedFrequency)
{
    using Crossovers = std::pair<float, float>;

    struct Case
    {
        const char* what;
        bool lowOn, highOn;
        float x;
        Band restored;
        std::function<Crossovers(float clicked)> expected; // low and high afterwards
    };

    const Case cases[] = {
        {"one band, left half: Low", false, false, 200.0f, Band::Low,
         [](float f) {
             return Crossovers{f, 2500.0f};
         }},
        {"one band, right half: High", false, false, 800.0f, Band::High,
         [](float f) {
             return Crossovers{250.0f, f};
         }},
        // The other crossover makes room 1 Hz away when the clicked frequency passes it.
        {"Low and Mid: High, anywhere", true, false, 100.0f, Band::High,
         [](float f) {
             return Crossovers{f - 1.0f, f};
         }},
        {"Mid and High: Low, anywhere", false, true, 800.0f, Band::Low,
         [](float f) {
             return Crossovers{f, f + 1.0f};
         }},
    };

    for (const auto& c : cases)
    {
        host.set(ParameterIDs::crossoverLow, 250.0f);
        host.set(ParameterIDs::crossoverHigh, 2500.0f);
        // Crossovers and active flags are reset and the selections cleared, so each case stands
        // alone.
        useParameters(c.lowOn, c.highOn);
        selections.clear();

        // The clicked frequency is computed before the double-click, which may change the
        // crossovers.
        const float clicked = spectrum.xToFreq(c.x);
        spectrum.mouseDoubleClick(at(c.x));

        EXPECT_EQ(value(ParameterIDs::bandLowActive), c.lowOn || c.restored == Band::Low ? 1.0f : 0.0f)
            << c.what;
        EXPECT_EQ(value(ParameterIDs::bandHighActive), c.highOn || c.restored == Band::High ? 1.0f : 0.0f)
            << c.what;
        ASSERT_EQ(selections.size(), 1u) << c.what;
        EXPECT_EQ(selections[0], c.restored) << c.what;

        const auto [low, high] = c.expected(clicked);
        EXPECT_NEAR(value(ParameterIDs::crossoverLow), low, low * 1e-4f) << c.what;
        EXPECT_NEAR(value(ParameterIDs::crossoverHigh), high, high * 1e-4f) << c.what;
    }

    // Both on: a double-click only selects.
    host.set(ParameterIDs::crossoverLow, 250.0f);
    useParameters(true, true);
    selections.clear();
    // x = 10 lies in Low, which only gets selected; the crossover stays at 250 Hz.
    spectrum.mouseDoubleClick(at(10.0f));
    EXPECT_EQ(selections, std::vector<Band>{Band::Low});
    EXPECT_EQ(value(ParameterIDs::crossoverLow), 250.0f);
}

TEST_F(SpectrumTest, AnOuterBandIsRemovedByItsCloseBoxARightClickOrDelete)
{
    // The removal can be done four ways. The close box is hit at its centre, and a right-click
    // goes to x = 20 or 960, deep inside Low or High. Delete and Backspace act on the selected
    // band and must be consumed.
    const auto removeBy = [this](const char* way, Band band)
    {
        if (juce::String(way) == "close box")
        {
            const auto box = spectrum.bandCloseRect(band);
            ASSERT_FALSE(box.isEmpty());
            spectrum.mouseDown(tesk::uitest::mouseEvent(spectrum, box.getCentre()));
        }
        else if (juce::String(way) == "right-click")
        {
            const float x = band == Band::Low ? 20.0f : 960.0f;
            spectrum.mouseDown(at(x, juce::ModifierKeys::rightButtonModifier));
        }
        else
        {
            EXPECT_TRUE(spectrum.keyPressed(juce::KeyPress(
                juce::String(way) == "Delete" ? juce::KeyPress::deleteKey : juce::KeyPress::backspaceKey)));
        }
    };

    for (const auto* way : {"close box", "right-click", "Delete", "Backspace"})
        for (const auto band : {Band::Low, Band::High})
        {
            useParameters(true, true);
            // The band is selected first, because Delete and Backspace act on the selection.
            spectrum.selectAndNotify(band);
            selections.clear();

            removeBy(way, band);

            const auto context = std::string(way) + ", band " + bandName(band);
            EXPECT_EQ(value(ParameterIDs::bandLowActive), band == Band::Low ? 0.0f : 1.0f) << context;
            EXPECT_EQ(value(ParameterIDs::bandHighActive), band == Band::High ? 0.0f : 1.0f) << context;
            // Removing the selected band turns it off, moves the selection to Mid and notifies
            // exactly once.
            EXPECT_EQ(selections, std::vector<Band>{Band::Mid}) << context;
            EXPECT_EQ(spectrum.getSelectedBand(), Band::Mid) << context;
        }

    // Removing a band that is not selected keeps the selection.
    useParameters(true, true);
    spectrum.selectAndNotify(Band::High);
    selections.clear();
    // Low is removed while High is selected, so no notification is sent and the selection stays.
    spectrum.removeBand(Band::Low);
    EXPECT_TRUE(selections.empty());
    EXPECT_EQ(spectrum.getSelectedBand(), Band::High);

    // Delete with Mid selected, or with a modifier, is not the strip's.
    useParameters(true, true);
    spectrum.selectAndNotify(Band::Mid);
    EXPECT_FALSE(spectrum.keyPressed(juce::KeyPress(juce::KeyPress::deleteKey)));
    spectrum.selectAndNotify(Band::Low);
    // Shift+Delete is not consumed either, and Low stays on.
    EXPECT_FALSE(
        spectrum.keyPressed(juce::KeyPress(juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ(value(ParameterIDs::bandLowActive), 1.0f);
}

TEST_F(SpectrumTest, CloseBoxesNeedARegionOf24Pixels)
{
    useParameters(true, true);
    // Mid never has a close box; only the outer bands can be removed.
    EXPECT_TRUE(spectrum.bandCloseRect(Band::Mid).isEmpty());

    const float xLow = spectrum.freqToX(value(ParameterIDs::crossoverLow));
    // The Low box is 9 px square at y = 2, ending 3 px left of the low line. The High box sits at
    // 984 − 12 = 972.
    EXPECT_EQ(spectrum.bandCloseRect(Band::Low), juce::Rectangle<float>(xLow - 12.0f, 2.0f, 9.0f, 9.0f));
    EXPECT_EQ(spectrum.bandCloseRect(Band::High), juce::Rectangle<float>(972.0f, 2.0f, 9.0f, 9.0f));

    // The Low region runs from 0 to the line, so a line at 23.5 px leaves too little room and a
    // line at 24.5 px leaves enough.
    host.set(ParameterIDs::crossoverLow, spectrum.xToFreq(23.5f));
    EXPECT_TRUE(spectrum.bandCloseRect(Band::Low).isEmpty());
    host.set(ParameterIDs::crossoverLow, spectrum.xToFreq(24.5f));
    EXPECT_FALSE(spectrum.bandCloseRect(Band::Low).isEmpty());

    useParameters(false, true);
    // A band that is off has no close box, since there is nothing to remove.
    EXPECT_TRUE(spectrum.bandCloseRect(Band::Low).isEmpty()) << "a band that is off";
}

TEST(SpectrumLabels, FrequenciesReadInHertzOrKilohertz)
{
    // Frequencies below 1000 show as whole hertz (999.4 → "999 Hz"). From 1000 up they show in
    // kilohertz with at most three significant digits and no trailing zeros (1234 → "1.23 kHz",
    // 12000 → "12 kHz").
    const std::pair<float, const char*> cases[] = {
        {250.0f, "250 Hz"},   {999.4f, "999 Hz"},     {20.0f, "20 Hz"},
        {1000.0f, "1 kHz"},   {2500.0f, "2.5 kHz"},   {1234.0f, "1.23 kHz"},
        {12000.0f, "12 kHz"}, {12345.0f, "12.3 kHz"}, {20000.0f, "20 kHz"}};

    for (const auto& [frequency, text] : cases)
        EXPECT_EQ(SpectrumAnalyzerComponent::frequencyText(frequency), text) << frequency;
}

TEST(SpectrumLabels, BadgesSayAsMuchAsTheirRegionHolds)
{
    struct Case
    {
        Band band;
        bool enabled;
        float freeWidth;
        const char* text;
    };

    // The steps go: under 14 px nothing, from 14 px the letter, from 32 px one addition, from 56
    // px both. At 32 px an enabled band adds its number and a disabled one adds OFF instead, so "H
    // [3] OFF" needs 56 px.
    const Case cases[] = {
        {Band::Low, true, 13.9f, ""},
        {Band::Low, true, 14.0f, "L"},
        {Band::Low, true, 32.0f, "L [1]"},
        {Band::Mid, true, 31.9f, "M"},
        {Band::High, true, 200.0f, "H [3]"},
        {Band::Mid, false, 31.9f, "M"},
        {Band::Mid, false, 32.0f, "M OFF"},
        {Band::High, false, 55.9f, "H OFF"},
        {Band::High, false, 56.0f, "H [3] OFF"},
    };

    for (const auto& c : cases)
        EXPECT_EQ(SpectrumAnalyzerComponent::badgeText(c.band, c.enabled, c.freeWidth), c.text)
            << bandName(c.band) << (c.enabled ? " on, " : " off, ") << c.freeWidth;
}

TEST_F(SpectrumTest, LabelsBadgesAndMarksAreDrawnLegibly)
{
    ScopedTheme theme;
    spectrum.setSampleRateProvider([] { return 48000.0; });
    useParameters(true, true);
    // High's shaper is turned off so its badge reads OFF, while High stays active and keeps its
    // line and close box.
    host.setBand(ParameterIDs::shaperEnabled, Band::High, 0.0f);
    spectrum.selectAndNotify(Band::Low);

    std::vector<float> tone(2048);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.01f * (float)std::sin(0.05 * (double)i) + 0.005f * (float)std::sin(0.6 * (double)i);
    push(tone);
    spectrum.timerCallback();

    // The snapshot is taken at scale 2, and the area helper scales each component rectangle to
    // match, rounding it out to whole pixels.
    const auto image = tesk::uitest::snapshot(spectrum, "spectrum-three-bands", 2.0f, LF::kCanvasBg);
    const float xLow = spectrum.freqToX(250.0f);
    const float xHigh = spectrum.freqToX(2500.0f);
    const auto area = [](float x, float y, float w, float h) {
        return tesk::uitest::toImageArea(juce::Rectangle<float>(x, y, w, h).getSmallestIntegerContainer(),
                                         2.0f);
    };

    // Labels: "250 Hz" and "2.5 kHz" centred on their lines, inside boxes of the background;
    // probed left of the lines.
    EXPECT_TRUE(tesk::uitest::showsInk(image, LF::kCanvasBg, area(xLow - 18.0f, 25.5f, 14.0f, 11.0f)));
    EXPECT_TRUE(tesk::uitest::showsInk(image, LF::kCanvasBg, area(xHigh - 21.0f, 25.5f, 17.0f, 11.0f)));

    // Badges: "L [1]", "M [2]" and "H [3] OFF" along the top.
    EXPECT_TRUE(tesk::uitest::showsInk(image, LF::kCanvasBg, area(3.0f, 1.0f, 30.0f, 10.0f)));
    EXPECT_TRUE(tesk::uitest::showsInk(image, LF::kCanvasBg, area(xLow + 3.0f, 1.0f, 30.0f, 10.0f)));
    EXPECT_TRUE(tesk::uitest::showsInk(image, LF::kCanvasBg, area(xHigh + 3.0f, 1.0f, 50.0f, 10.0f)));

    // The close boxes.
    EXPECT_GT(tesk::uitest::countDifferingPixels(
                  image, LF::kCanvasBg, area(spectrum.bandCloseRect(Band::High).getX(), 2.0f, 9.0f, 9.0f)),
              10);
}

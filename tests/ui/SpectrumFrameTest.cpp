#include "ui/SpectrumFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr double kBin22 = 22 * kRate / 1024; // 1031.25 Hz, centred on a bin

struct Frame : testing::Test
{
    Frame() { frame.bind(&queue); }

    /** Pushes the next `count` samples of a full-scale sine at `hz`. */
    void push(int count, double hz = kBin22)
    {
        std::vector<float> samples((size_t)count);
        for (auto& sample : samples)
            sample = (float)std::sin(juce::MathConstants<double>::twoPi * hz * (double)position++ / kRate);
        queue.push(samples.data(), count);
    }

    int peakIndex() const
    {
        const auto& display = frame.getDisplay();
        return (int)(std::max_element(display.begin(), display.end()) - display.begin());
    }

    MultibandShaperProcessor::AnalysisFifo queue;
    SpectrumFrame frame;
    long long position = 0;
};
} // namespace

TEST_F(Frame, AFullScaleSineShowsAtItsFrequencyNearTheTop)
{
    push(1024);
    ASSERT_TRUE(frame.advance(kRate));

    // Windowed (Hann, normalised) full scale gives a bin of 512: 54.2 dB of the 60.2 dB top.
    const float expected = (float)((20 * std::log10(512.0) - 60.206 + 80) / 80);
    const int peak = peakIndex();
    EXPECT_NEAR(frame.getDisplay()[(size_t)peak], expected, 0.005f);

    // The axis runs from 20 Hz to the Nyquist frequency, spaced logarithmically.
    const double axisPosition = std::log(kBin22 / 20.0) / std::log(24000.0 / 20.0) * 255.0;
    EXPECT_NEAR(peak, axisPosition, 1.0);
    EXPECT_LT(frame.getDisplay()[250], 0.3f) << "far from the tone";
}

TEST_F(Frame, EachCompleteBlockIsAnalysedAndTheRestWaits)
{
    push(1000);
    EXPECT_FALSE(frame.advance(kRate));
    EXPECT_EQ(frame.getTicksSinceAnalysis(), 1);
    EXPECT_EQ(queue.fifo.getNumReady(), 0) << "drained even without a full block";

    push(24);
    EXPECT_TRUE(frame.advance(kRate));
    EXPECT_EQ(frame.getTicksSinceAnalysis(), 0);

    // Across the ring's end: the two halves are read in order, so the tone stays one clean peak.
    push(3000);
    frame.advance(kRate);
    push(3000, 8 * kBin22);
    EXPECT_TRUE(frame.advance(kRate));
    EXPECT_NEAR(peakIndex(), std::log(8 * kBin22 / 20.0) / std::log(1200.0) * 255.0, 1.0);
    EXPECT_LT(frame.getDisplay()[141], 0.5f) << "nothing of the old tone";

    push(500);
    frame.discardReady();
    EXPECT_EQ(queue.fifo.getNumReady(), 0);
    EXPECT_NEAR(peakIndex(), std::log(8 * kBin22 / 20.0) / std::log(1200.0) * 255.0, 1.0)
        << "discarding keeps the picture";
}

TEST_F(Frame, AnUnpreparedRateCountsAsFortyEightKilohertz)
{
    push(1024);
    frame.advance(0.0);
    const auto atZero = frame.getDisplay();
    push(1024);
    frame.advance(kRate);
    EXPECT_EQ(peakIndex(), (int)(std::max_element(atZero.begin(), atZero.end()) - atZero.begin()));
}

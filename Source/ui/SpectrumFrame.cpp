/*
 * Turns batches of samples into a 256-point level picture on a log-frequency axis. advance drains
 * a bound queue and hands its one or two contiguous segments to collect. collect fills a
 * 1024-sample block and calls analyse each time the block is complete, and fill carries a partial
 * block across calls. analyse windows the block, transforms it and maps bin magnitudes to levels.
 */
#include "SpectrumFrame.h"

#include <algorithm>
#include <cmath>

SpectrumFrame::SpectrumFrame() = default;

bool SpectrumFrame::advance(double sampleRate)
{
    // Counted before the early returns, so idle and unbound ticks also age the picture.
    ++ticksSinceAnalysis;

    if (source == nullptr)
        return false;

    auto& queue = source->fifo;
    const int ready = queue.getNumReady();

    if (ready <= 0)
        return false;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    queue.prepareToRead(ready, start1, size1, start2, size2);

    const bool analysedFirst = collect(source->buffer.data() + start1, size1, sampleRate);
    const bool analysedSecond = collect(source->buffer.data() + start2, size2, sampleRate);
    queue.finishedRead(size1 + size2);
    const bool analysed = analysedFirst || analysedSecond;

    if (analysed)
        ticksSinceAnalysis = 0;

    return analysed;
}

bool SpectrumFrame::collect(const float* samples, int count, double sampleRate)
{
    bool analysed = false;

    for (int i = 0; i < count; ++i)
    {
        buffer[(size_t)fill++] = samples[i];

        if (fill == kFftSize)
        {
            analyse(sampleRate);
            fill = 0;
            analysed = true;
        }
    }

    return analysed;
}

void SpectrumFrame::analyse(double sampleRate)
{
    std::copy(buffer.begin(), buffer.end(), fftData.begin());
    // The transform works in place over twice the block size, so the upper half is cleared.
    std::fill(fftData.begin() + kFftSize, fftData.end(), 0.0f);

    window.multiplyWithWindowingTable(fftData.data(), (size_t)kFftSize);
    fft.performFrequencyOnlyForwardTransform(fftData.data());

    const double nyquist = sampleRate > 0.0 ? sampleRate / 2.0 : 24000.0;
    const double span = std::log(nyquist / 20.0);
    // A bin magnitude of 1024 (20 log10 1024 = 60.206 dB) is full height, 80 dB less is nothing.
    constexpr double fullScaleDb = 60.206;

    for (int i = 0; i < kDisplayPoints; ++i)
    {
        // Point i sits at 20·(Nyquist/20)^(i/255) and takes the nearest bin. At 48 kHz point 0 (20
        // Hz) is bin round(20/24000·512) = 0, and the last point's bin of 512 is clamped to 511.
        const double frequency = 20.0 * std::exp((double)i / (kDisplayPoints - 1) * span);
        const int bin =
            std::clamp(juce::roundToInt(frequency / nyquist * (kFftSize / 2)), 0, kFftSize / 2 - 1);
        const float magnitude = fftData[(size_t)bin];
        const double db = magnitude > 0.0f ? std::max(20.0 * std::log10((double)magnitude), -100.0) : -100.0;
        // A magnitude of 1024 maps to 1, and one of 0.1024, 80 dB lower, maps to 0.
        display[(size_t)i] = (float)std::clamp((db - fullScaleDb + 80.0) / 80.0, 0.0, 1.0);
    }
}

void SpectrumFrame::discardReady()
{
    if (source == nullptr)
        return;

    auto& queue = source->fifo;
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    queue.prepareToRead(queue.getNumReady(), start1, size1, start2, size2);
    queue.finishedRead(size1 + size2);
}

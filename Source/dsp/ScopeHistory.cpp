/*
 * Reduces each audio block to fixed-length frames of about 1/250 s and keeps them in a ring that
 * other threads read. Per block the audio thread calls beginBlock, then the capture calls for each
 * band, then commit. The capture calls cut the block at frame edges shifted by carrySamples, the
 * samples of an unfinished frame left from earlier blocks. commit pushes the finished frames and
 * advances that carry.
 */
#include "ScopeHistory.h"

#include <algorithm>
#include <cmath>

ScopeHistory::ScopeHistory()
{
    reset();
}

size_t ScopeHistory::bandIndex(Band band)
{
    // An out-of-range band lands on the first or last band instead of indexing past the arrays.
    return static_cast<size_t>(std::clamp(static_cast<int>(band), 0, kNumBands - 1));
}

void ScopeHistory::prepare(double newSampleRate, int)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    // 48000 Hz gives 192 samples, 44100 Hz lround(176.4) = 176. Rates below 125 Hz would round to
    // 0; the floor of 1 keeps the division in beginBlock and the modulo in commit defined.
    const long samplesPerFrame = std::lround(sampleRate / kFramesPerSecond);
    frameLength = samplesPerFrame < 2 ? 1 : static_cast<int>(samplesPerFrame);
    reset();
}

void ScopeHistory::reset()
{
    for (size_t b = 0; b < static_cast<size_t>(kNumBands); ++b)
    {
        ringInputPeak[b].fill(0.0f);
        ringOutputPeak[b].fill(0.0f);
        ringGain[b].fill(1.0f);
        ringLevel[b].fill(0.0f);
        ringThreshold[b].fill(0.0f);
        ringTriggered[b].fill(0);
        inputPeaks[b].fill(0.0f);
        outputPeaks[b].fill(0.0f);
    }

    ringSidechainPeak.fill(0.0f);
    sidechainPeaks.fill(0.0f);
    blockGain.fill(1.0f);
    outputCaptured.fill(false);
    blockLevel.fill(0.0f);
    blockThreshold.fill(0.0f);
    inputCarryPeak.fill(0.0f);
    outputCarryPeak.fill(0.0f);
    sidechainCarryPeak = 0.0f;
    blockTriggered.fill(false);
    carrySamples = 0;
    blockSamples = 0;
    blockFrames = 0;
    captureEnabled = false;
}

void ScopeHistory::beginBlock(int numSamples)
{
    blockSamples = numSamples;
    // Frames finished by this block, carried samples included: length 192, carry 100 and 512
    // samples give 612 / 192 = 3 frames and leave 36 carried.
    blockFrames = numSamples > 0 ? (numSamples + carrySamples) / frameLength : 0;
    captureEnabled = numSamples > 0 && blockFrames <= kMaxBlockFrames;
    // blockTriggered is kept: a trigger in a block that finishes no frame marks the next frame
    // pushed.
    blockGain.fill(1.0f);
    outputCaptured.fill(false);
    blockLevel.fill(0.0f);
    blockThreshold.fill(0.0f);
}

void ScopeHistory::captureBandTrigger(Band band, float level, float threshold, bool triggered)
{
    const auto b = bandIndex(band);
    blockLevel[b] = level;
    blockThreshold[b] = threshold;
    blockTriggered[b] = blockTriggered[b] || triggered;
}

void ScopeHistory::captureBandInput(Band band, const juce::AudioBuffer<float>& buffer)
{
    if (!captureEnabled || buffer.getNumChannels() < 1)
        return;

    const auto b = bandIndex(band);
    splitIntoFrames(buffer, inputPeaks[b].data(), inputCarryPeak[b]);
}

void ScopeHistory::captureBandOutput(Band band, const juce::AudioBuffer<float>& buffer, float gain)
{
    if (!captureEnabled || buffer.getNumChannels() < 1)
        return;

    const auto b = bandIndex(band);
    splitIntoFrames(buffer, outputPeaks[b].data(), outputCarryPeak[b]);
    blockGain[b] = gain;
    outputCaptured[b] = true;
}

void ScopeHistory::frameBounds(int frame, int& start, int& end) const
{
    // With length 192 and carry 100: frame 0 is [0, 92), its first 100 samples lying in earlier
    // blocks, frame 1 [92, 284), frame 2 [284, 476).
    start = std::clamp(frame * frameLength - carrySamples, 0, blockSamples);
    end = std::clamp((frame + 1) * frameLength - carrySamples, 0, blockSamples);
}

float ScopeHistory::peakOver(const juce::AudioBuffer<float>& buffer, int start, int end)
{
    if (buffer.getNumChannels() < 1 || buffer.getNumSamples() < end || start < 0 || start >= end)
        return 0.0f;

    if (buffer.hasBeenCleared())
        return 0.0f;

    float peak = 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax(buffer.getReadPointer(ch, start), end - start);
        // A channel's peak is the larger magnitude of its minimum and maximum; the frame takes the
        // loudest channel.
        peak = std::max({peak, std::abs(range.getStart()), std::abs(range.getEnd())});
    }

    return peak;
}

void ScopeHistory::splitIntoFrames(const juce::AudioBuffer<float>& buffer, float* peaks, float& carryPeak)
{
    for (int i = 0; i < blockFrames; ++i)
    {
        int start = 0;
        int end = 0;
        frameBounds(i, start, end);
        peaks[i] = peakOver(buffer, start, end);

        if (i == 0)
            peaks[i] = std::max(peaks[i], carryPeak);
    }

    // Samples past the last finished frame, [476, 512) in the example above, open the next frame.
    const int remainderStart = std::clamp(blockFrames * frameLength - carrySamples, 0, blockSamples);
    const float remainder = peakOver(buffer, remainderStart, blockSamples);

    // A frame spread over several short blocks keeps the loudest sample of all of them.
    carryPeak = blockFrames > 0 ? remainder : std::max(carryPeak, remainder);
}

void ScopeHistory::push(const Frame& frame)
{
    const int index = writeIndex.load(std::memory_order_relaxed);
    const auto slot = static_cast<size_t>(index);

    for (size_t b = 0; b < static_cast<size_t>(kNumBands); ++b)
    {
        const auto& band = frame.bands[b];
        ringInputPeak[b][slot] = band.inputPeak;
        ringOutputPeak[b][slot] = band.outputPeak;
        ringGain[b][slot] = band.gain;
        ringLevel[b][slot] = band.detectorLevel;
        ringThreshold[b][slot] = band.detectorThreshold;
        ringTriggered[b][slot] = band.triggered ? 1 : 0;
    }

    ringSidechainPeak[slot] = frame.sidechainPeak;
    // The release store makes the slot's fields visible to a reader whose acquire load sees the
    // new index.
    writeIndex.store((index + 1) % kRingSlots, std::memory_order_release);
}

void ScopeHistory::commit(const juce::AudioBuffer<float>* sidechain)
{
    if (captureEnabled)
    {
        // A sidechain shorter than the block counts as silence.
        if (sidechain != nullptr && sidechain->getNumChannels() > 0 && sidechain->getNumSamples() >= blockSamples)
        {
            splitIntoFrames(*sidechain, sidechainPeaks.data(), sidechainCarryPeak);
        }
        else
        {
            std::fill_n(sidechainPeaks.begin(), blockFrames, 0.0f);
            sidechainCarryPeak = 0.0f;
        }

        for (int i = 0; i < blockFrames; ++i)
        {
            Frame frame;

            for (size_t b = 0; b < static_cast<size_t>(kNumBands); ++b)
            {
                auto& band = frame.bands[b];

                // A band whose output was not captured keeps the Frame defaults, zero peaks and
                // unity gain, but still records its detector values.
                if (outputCaptured[b])
                {
                    band.inputPeak = inputPeaks[b][static_cast<size_t>(i)];
                    band.outputPeak = outputPeaks[b][static_cast<size_t>(i)];
                    band.gain = blockGain[b];
                }

                band.detectorLevel = blockLevel[b];
                band.detectorThreshold = blockThreshold[b];
                band.triggered = i == 0 && blockTriggered[b];
            }

            frame.sidechainPeak = sidechainPeaks[static_cast<size_t>(i)];
            push(frame);

            // A trigger marks only the first frame that follows it.
            if (i == 0)
                blockTriggered.fill(false);
        }
    }

    // Updated last: every capture of this block cut its frames with the carry the block began
    // with.
    if (blockSamples > 0)
        carrySamples = (blockSamples + carrySamples) % frameLength;
}

int ScopeHistory::read(Frame* dest, int maxFrames) const
{
    if (dest == nullptr || maxFrames <= 0)
        return 0;

    // Example: writeIndex 5 and count 2048 give start 6, so slots 6 to 2048 then 0 to 4 are
    // copied, skipping slot 5, which is written next.
    const int count = std::min(maxFrames, kRingSize);
    const int end = writeIndex.load(std::memory_order_acquire);
    const int start = (end - count + kRingSlots) % kRingSlots;

    for (int i = 0; i < count; ++i)
    {
        const auto slot = static_cast<size_t>((start + i) % kRingSlots);
        auto& frame = dest[i];

        for (size_t b = 0; b < static_cast<size_t>(kNumBands); ++b)
        {
            frame.bands[b] = {ringInputPeak[b][slot], ringOutputPeak[b][slot], ringGain[b][slot],
                              ringLevel[b][slot],    ringThreshold[b][slot],  ringTriggered[b][slot] != 0};
        }

        frame.sidechainPeak = ringSidechainPeak[slot];
    }

    return count;
}

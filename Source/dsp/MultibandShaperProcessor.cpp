#include "MultibandShaperProcessor.h"

#include "RawParameter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kMinCrossoverHz = 20.0f;
constexpr double kCrossoverGlideSeconds = 0.05;

size_t index(Band band)
{
    return static_cast<size_t>(band);
}

// Sizing keeps the memory when it is large enough, so blocks no larger than the prepared
// size never allocate.
void sizeWithoutReallocating(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    buffer.setSize(numChannels, numSamples, false, false, true);
}

void prepareBuffer(juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (buffer.getNumChannels() != 2 || buffer.getNumSamples() != numSamples)
        buffer.setSize(2, numSamples);
}
} // namespace

void MultibandShaperProcessor::AnalysisFifo::push(const float* samples, int count)
{
    const int writable = std::min(fifo.getFreeSpace(), count);

    if (writable <= 0)
        return;

    const auto scope = fifo.write(writable);

    if (scope.blockSize1 > 0)
        std::copy_n(samples, scope.blockSize1, buffer.begin() + scope.startIndex1);

    if (scope.blockSize2 > 0)
        std::copy_n(samples + scope.blockSize1, scope.blockSize2, buffer.begin() + scope.startIndex2);
}

void MultibandShaperProcessor::connectAPVTS(juce::AudioProcessorValueTreeState& apvts)
{
    for (const auto band : kAllBands)
        bands[index(band)].connectAPVTS(apvts, band);

    crossoverLowParam = apvts.getRawParameterValue(ParameterIDs::crossoverLow);
    crossoverHighParam = apvts.getRawParameterValue(ParameterIDs::crossoverHigh);
    bandLowActiveParam = apvts.getRawParameterValue(ParameterIDs::bandLowActive);
    bandHighActiveParam = apvts.getRawParameterValue(ParameterIDs::bandHighActive);

    for (const auto band : kAllBands)
    {
        const auto b = index(band);
        triggers[b].connectAPVTS(apvts, TransientTrigger::bandParamIDs(band));
        sourceParams[b] = apvts.getRawParameterValue(ParameterIDs::forBand(ParameterIDs::scSource, band));
        splitParams[b] = apvts.getRawParameterValue(ParameterIDs::forBand(ParameterIDs::scSplit, band));
        midiNoteParams[b] = apvts.getRawParameterValue(ParameterIDs::forBand(ParameterIDs::scMidiNote, band));
    }
}

void MultibandShaperProcessor::prepareToPlay(double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;

    for (auto& band : bands)
        band.prepareToPlay(sampleRate);

    for (auto& trigger : triggers)
        trigger.prepareToPlay(sampleRate, maxBlockSize);

    scopeHistory.prepare(sampleRate, maxBlockSize);

    const int blockSamples = std::max(1, maxBlockSize);
    const juce::dsp::ProcessSpec spec{sampleRate, static_cast<juce::uint32>(blockSamples), 2};

    for (auto* trio : {&crossoverFilters, &sidechainFilters})
    {
        for (auto& filter : *trio)
            filter.prepare(spec);

        (*trio)[2].setType(Crossover::Type::allpass);

        for (auto& filter : *trio)
            filter.reset();
    }

    for (auto* buffers : {&bandBuffers, &sidechainBandBuffers})
        for (auto& buffer : *buffers)
            prepareBuffer(buffer, blockSamples);

    // The glide starts from the values the filters may actually take: a raw value above
    // the sample rate's limit would put a cutoff beyond Nyquist, where the filters blow up.
    const int glideSamples = static_cast<int>(std::floor(kCrossoverGlideSeconds * sampleRate));
    lowCrossover.reset(glideSamples);
    highCrossover.reset(glideSamples);
    lowCrossover.setCurrentAndTargetValue(limitCrossover(shaper::raw::read(crossoverLowParam, DefaultConfig::Multiband::crossoverLow)));
    highCrossover.setCurrentAndTargetValue(limitCrossover(shaper::raw::read(crossoverHighParam, DefaultConfig::Multiband::crossoverHigh)));
}

void MultibandShaperProcessor::reset()
{
    for (auto& band : bands)
        band.reset();

    for (auto& trigger : triggers)
        trigger.reset();

    scopeHistory.reset();

    for (auto* trio : {&crossoverFilters, &sidechainFilters})
        for (auto& filter : *trio)
            filter.reset();
}

bool MultibandShaperProcessor::isBandActive(Band band) const
{
    switch (band)
    {
        case Band::Low: return shaper::raw::isOn(bandLowActiveParam, false);
        case Band::High: return shaper::raw::isOn(bandHighActiveParam, false);
        default: return true;
    }
}

float MultibandShaperProcessor::minOnsetIntervalFor(double cycleSeconds)
{
    const double ms = cycleSeconds > 0.0 ? cycleSeconds * 1000.0 / 8.0 : 25.0;
    return static_cast<float>(std::clamp(ms, 25.0, 250.0));
}

float MultibandShaperProcessor::crossoverLimit() const
{
    return static_cast<float>(sampleRate) * 0.5f * 0.98f;
}

float MultibandShaperProcessor::limitCrossover(float hz) const
{
    if (!(hz >= kMinCrossoverHz))
        return kMinCrossoverHz;

    return std::min(crossoverLimit(), hz);
}

MultibandShaperProcessor::Routing MultibandShaperProcessor::resolveRouting(bool sidechainUsable) const
{
    Routing routing;

    for (const auto band : kAllBands)
    {
        const auto b = index(band);
        routing.source[b] = std::clamp(shaper::raw::choice(sourceParams[b], sourceAudioInput), 0, 2);
        routing.postSplit[b] = shaper::raw::choice(splitParams[b], 0) > 0 ? 1 : 0;

        if (band != Band::Mid && !isBandActive(band))
            continue;

        routing.usesTrigger[b] = bands[b].usesTransientTrigger();

        if (!routing.usesTrigger[b])
            continue;

        if (routing.source[b] == sourceMidi)
        {
            routing.isMidi[b] = true;
            routing.anyMidi = true;
            // Choice 0 is "ALL"; choice n + 1 is note n.
            routing.midiNote[b] = std::clamp(shaper::raw::choice(midiNoteParams[b], 0), 0, 128) - 1;
            continue;
        }

        routing.minOnsetMs[b] = minOnsetIntervalFor(bands[b].getCycleSeconds());
        routing.useSidechain[b] = routing.source[b] == sourceExternalSidechain && sidechainUsable;

        if (routing.useSidechain[b] && routing.postSplit[b] != 0)
            routing.anySidechainPost = true;
    }

    return routing;
}

int MultibandShaperProcessor::collectNoteOns(const juce::MidiBuffer& midi, int numSamples, NoteOn* out, int capacity)
{
    int count = 0;

    for (const auto metadata : midi)
    {
        if (count >= capacity)
            break;

        if (metadata.numBytes != 3)
            continue;

        const auto* data = metadata.data;
        const bool noteOn = (data[0] & 0xF0) == 0x90 && data[2] != 0;

        if (!noteOn)
            continue;

        out[count].samplePosition = std::clamp(metadata.samplePosition, 0, std::max(0, numSamples - 1));
        out[count].note = data[1] & 0x7F;
        ++count;
    }

    return count;
}

void MultibandShaperProcessor::markNoteActivity(const NoteOn* noteOns, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const int note = noteOns[i].note;
        noteActivity[static_cast<size_t>(note >> 6)].fetch_or(std::uint64_t{1} << (note & 63), std::memory_order_relaxed);
    }
}

void MultibandShaperProcessor::fireOnset(Band band, bool onset)
{
    const auto snapshot = triggers[index(band)].snapshot();
    scopeHistory.captureBandTrigger(band, snapshot.flux, snapshot.threshold, onset);

    // The band restarts at the first sample of the block in which the onset was heard.
    if (onset)
        bands[index(band)].fireTrigger(0);
}

void MultibandShaperProcessor::runPreSplitTriggers(const Routing& routing, const juce::AudioBuffer<float>& main,
                                                   const juce::AudioBuffer<float>* sidechain, const NoteOn* noteOns,
                                                   int numNoteOns)
{
    for (const auto band : kAllBands)
    {
        const auto b = index(band);
        const bool detectsAfterSplit = routing.usesTrigger[b] && routing.postSplit[b] != 0 && !routing.isMidi[b];

        if (detectsAfterSplit)
            continue;

        const bool listensToSidechain = routing.useSidechain[b] && sidechain != nullptr;
        const auto& input = listensToSidechain ? *sidechain : main;
        const bool detects = routing.usesTrigger[b] && !routing.isMidi[b];
        const bool onset = triggers[b].processBlock(input, routing.useSidechain[b], detects);

        if (!routing.usesTrigger[b])
            continue;

        if (routing.isMidi[b])
        {
            bool fired = false;

            for (int i = 0; i < numNoteOns; ++i)
            {
                if (routing.midiNote[b] == -1 || routing.midiNote[b] == noteOns[i].note)
                {
                    bands[b].fireTrigger(noteOns[i].samplePosition);
                    fired = true;
                }
            }

            scopeHistory.captureBandTrigger(band, 0.0f, 0.0f, fired);
            continue;
        }

        fireOnset(band, onset);
    }
}

void MultibandShaperProcessor::splitTwoBands(Crossover& filter, float cutoff, const juce::AudioBuffer<float>& input,
                                             juce::AudioBuffer<float>& low, juce::AudioBuffer<float>& high,
                                             int numChannels, int numSamples)
{
    filter.setCutoffFrequency(cutoff);

    // Sample by sample with the channels inside: the two channels' recursions are
    // independent, so the processor can overlap them.
    for (int j = 0; j < numSamples; ++j)
        for (int c = 0; c < numChannels; ++c)
            filter.processSample(c, input.getSample(c, j), low.getWritePointer(c)[j], high.getWritePointer(c)[j]);

    filter.snapToZero();
}

// The low branch passes the high crossover's all-pass, so all three bands share one phase
// response and their sum is the input through both crossovers' all-pass responses.
void MultibandShaperProcessor::splitThreeBands(CrossoverTrio& filters, float lowCut, float highCut,
                                               const juce::AudioBuffer<float>& input,
                                               std::array<juce::AudioBuffer<float>, kNumBands>& outputs,
                                               int numChannels, int numSamples)
{
    filters[0].setCutoffFrequency(lowCut);
    filters[1].setCutoffFrequency(highCut);
    filters[2].setCutoffFrequency(highCut);

    const auto* const* in = input.getArrayOfReadPointers();
    auto* const* lowOut = outputs[0].getArrayOfWritePointers();
    auto* const* midOut = outputs[1].getArrayOfWritePointers();
    auto* const* highOut = outputs[2].getArrayOfWritePointers();

    for (int j = 0; j < numSamples; ++j)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            float lo = 0.0f;
            float hi = 0.0f;
            filters[0].processSample(c, in[c][j], lo, hi);
            filters[1].processSample(c, hi, midOut[c][j], highOut[c][j]);
            lowOut[c][j] = filters[2].processSample(c, lo);
        }
    }

    for (auto& filter : filters)
        filter.snapToZero();
}

void MultibandShaperProcessor::splitSidechain(const juce::AudioBuffer<float>& sidechain, float lowCut, float highCut,
                                              int numChannels, int numSamples)
{
    for (auto& buffer : sidechainBandBuffers)
        sizeWithoutReallocating(buffer, numChannels, numSamples);

    const int splitChannels = std::min(sidechain.getNumChannels(), numChannels);
    splitThreeBands(sidechainFilters, lowCut, highCut, sidechain, sidechainBandBuffers, splitChannels, numSamples);

    // A mono sidechain under a stereo main bus leaves the slices' second channel silent.
    for (auto& buffer : sidechainBandBuffers)
        for (int c = splitChannels; c < numChannels; ++c)
            buffer.clear(c, 0, numSamples);
}

const juce::AudioBuffer<float>& MultibandShaperProcessor::sidechainSliceFor(Band band, const juce::AudioBuffer<float>& sidechain,
                                                                            bool split) const
{
    return split ? sidechainBandBuffers[index(band)] : sidechain;
}

void MultibandShaperProcessor::runBandStep(Band band, const Routing& routing, juce::AudioBuffer<float>& buffer,
                                           const juce::AudioBuffer<float>* sidechain, bool sidechainSplit)
{
    const auto b = index(band);

    if (routing.usesTrigger[b] && !routing.isMidi[b] && routing.postSplit[b] != 0)
    {
        const bool listensToSidechain = routing.useSidechain[b] && sidechain != nullptr;
        const auto& input = listensToSidechain ? sidechainSliceFor(band, *sidechain, sidechainSplit) : buffer;
        fireOnset(band, triggers[b].processBlock(input, routing.useSidechain[b], true));
    }

    const int numSamples = buffer.getNumSamples();
    scopeHistory.captureBandInput(band, buffer);
    analysisFifos[b].push(buffer.getReadPointer(0), numSamples);

    if (sidechain != nullptr)
        analysisFifos[kNumBands + b].push(sidechainSliceFor(band, *sidechain, sidechainSplit).getReadPointer(0), numSamples);

    bands[b].processBlock(buffer);
    scopeHistory.captureBandOutput(band, buffer, bands[b].snapshot().minGain);
}

void MultibandShaperProcessor::processBands(const Routing& routing, juce::AudioBuffer<float>& main,
                                            const juce::AudioBuffer<float>* sidechain, int numChannels, int numSamples)
{
    const bool missingSwitch = bandLowActiveParam == nullptr || bandHighActiveParam == nullptr;
    const bool lowOn = isBandActive(Band::Low);
    const bool highOn = isBandActive(Band::High);

    if (missingSwitch || (!lowOn && !highOn))
    {
        runBandStep(Band::Mid, routing, main, sidechain, false);
        return;
    }

    lowCrossover.setTargetValue(limitCrossover(shaper::raw::read(crossoverLowParam, DefaultConfig::Multiband::crossoverLow)));
    highCrossover.setTargetValue(limitCrossover(shaper::raw::read(crossoverHighParam, DefaultConfig::Multiband::crossoverHigh)));
    const float lowNow = lowCrossover.skip(numSamples);
    // Clamped again in case the glide started beyond the limit of a new sample rate.
    const float highCut = limitCrossover(highCrossover.skip(numSamples));

    // The low crossover stays at least 1 Hz below the high one.
    const float lowCut = limitCrossover(std::min(highCut - 1.0f, lowNow));

    bool sidechainSplit = false;

    if (sidechain != nullptr && routing.anySidechainPost)
    {
        splitSidechain(*sidechain, lowCut, highCut, numChannels, numSamples);
        sidechainSplit = true;
    }

    if (lowOn && highOn)
    {
        for (auto& buffer : bandBuffers)
            sizeWithoutReallocating(buffer, numChannels, numSamples);

        splitThreeBands(crossoverFilters, lowCut, highCut, main, bandBuffers, numChannels, numSamples);

        for (const auto band : kAllBands)
            runBandStep(band, routing, bandBuffers[index(band)], sidechain, sidechainSplit);

        for (int c = 0; c < numChannels; ++c)
        {
            main.copyFrom(c, 0, bandBuffers[0], c, 0, numSamples);
            main.addFrom(c, 0, bandBuffers[1], c, 0, numSamples);
            main.addFrom(c, 0, bandBuffers[2], c, 0, numSamples);
        }

        return;
    }

    const Band outer = lowOn ? Band::Low : Band::High;
    auto& lowPart = bandBuffers[lowOn ? 0 : 1];
    auto& highPart = bandBuffers[lowOn ? 1 : 2];
    sizeWithoutReallocating(lowPart, numChannels, numSamples);
    sizeWithoutReallocating(highPart, numChannels, numSamples);

    if (lowOn)
        splitTwoBands(crossoverFilters[0], lowCut, main, lowPart, highPart, numChannels, numSamples);
    else
        splitTwoBands(crossoverFilters[1], highCut, main, lowPart, highPart, numChannels, numSamples);

    runBandStep(lowOn ? outer : Band::Mid, routing, lowPart, sidechain, sidechainSplit);
    runBandStep(lowOn ? Band::Mid : outer, routing, highPart, sidechain, sidechainSplit);

    for (int c = 0; c < numChannels; ++c)
    {
        main.copyFrom(c, 0, lowPart, c, 0, numSamples);
        main.addFrom(c, 0, highPart, c, 0, numSamples);
    }
}

void MultibandShaperProcessor::processBlock(juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>* sidechain,
                                            const juce::MidiBuffer* midi)
{
    const int numChannels = main.getNumChannels();
    const int numSamples = main.getNumSamples();

    if (numChannels < 1 || numSamples < 1)
        return;

    const int usedChannels = std::min(numChannels, 2);
    scopeHistory.beginBlock(numSamples);

    const bool sidechainUsable = sidechain != nullptr && sidechain->getNumChannels() > 0 && sidechain->getNumSamples() >= numSamples;
    const auto* usableSidechain = sidechainUsable ? sidechain : nullptr;
    const auto routing = resolveRouting(sidechainUsable);

    for (const auto band : kAllBands)
    {
        const auto b = index(band);

        if (routing.usesTrigger[b] && !routing.isMidi[b])
            triggers[b].getDetector().setMinOnsetIntervalMs(routing.minOnsetMs[b]);
    }

    std::array<NoteOn, kMaxNoteOns> noteOns{};
    int numNoteOns = 0;

    if (midi != nullptr && routing.anyMidi)
    {
        numNoteOns = collectNoteOns(*midi, numSamples, noteOns.data(), kMaxNoteOns);
        markNoteActivity(noteOns.data(), numNoteOns);
    }

    runPreSplitTriggers(routing, main, usableSidechain, noteOns.data(), numNoteOns);

    analysisFifos[kMainInputFifo].push(main.getReadPointer(0), numSamples);

    if (usableSidechain != nullptr)
        analysisFifos[kSidechainFifo].push(usableSidechain->getReadPointer(0), numSamples);

    processBands(routing, main, usableSidechain, usedChannels, numSamples);

    scopeHistory.commit(sidechain);
}

/*
 * Splits the main input into up to three bands at two gliding crossover cutoffs, shapes each
 * band's volume and sums the bands back. Each band's shape is restarted by a transient detector on
 * the main input, the sidechain or one of its slices, or by MIDI note-ons. processBlock works out
 * the routing from the parameters, runs the detectors that listen before the split and feeds the
 * analysis queues. processBands then picks the layout, moves the cutoffs, warms up filters a new
 * layout brings in and either runs one layout or crossfades two, sharing the band buffers and
 * input history between these steps.
 */
#include "MultibandShaperProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
// Lowest cutoff either crossover takes.
constexpr float kMinCrossoverHz = 20.0f;
// Crossover glide length: at 48 kHz, floor(0.05 × 48000) gives 2400 samples.
constexpr double kCrossoverGlideSeconds = 0.05;

size_t index(Band band)
{
    return static_cast<size_t>(band);
}

// Sizing keeps the memory when it is large enough, so blocks no larger than the prepared
// size never allocate.
void sizeWithoutReallocating(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    // The arguments ask for no kept content, no clearing and no reallocation when the buffer is
    // big enough, so what the buffer held before is not kept.
    buffer.setSize(numChannels, numSamples, false, false, true);
}

void prepareBuffer(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    if (buffer.getNumChannels() != numChannels || buffer.getNumSamples() != numSamples)
        buffer.setSize(numChannels, numSamples);
}

// A band's buffer holds two slices of stereo audio while layouts are crossfaded.
constexpr int kBandBufferChannels = 4;
} // namespace

// Writes as many samples as the queue has room for and drops the rest: with 300 free and 512
// given, samples 300 to 511 are lost. The two copies cover a write that wraps past the end of the
// ring.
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

// Until this runs the band switches read as unconnected and layoutFromParameters gives midOnly, so
// it has to come before prepareToPlay for playback to start in the layout the parameters ask for.
void MultibandShaperProcessor::connectAPVTS(juce::AudioProcessorValueTreeState& apvts)
{
    for (const auto band : kAllBands)
        bands[index(band)].connectAPVTS(apvts, band);

    crossoverLowParam.connect(apvts.getRawParameterValue(ParameterIDs::crossoverLow));
    crossoverHighParam.connect(apvts.getRawParameterValue(ParameterIDs::crossoverHigh));
    bandLowActiveParam.connect(apvts.getRawParameterValue(ParameterIDs::bandLowActive));
    bandHighActiveParam.connect(apvts.getRawParameterValue(ParameterIDs::bandHighActive));

    for (const auto band : kAllBands)
    {
        const auto b = index(band);
        triggers[b].connectAPVTS(apvts, TransientTrigger::bandParamIDs(band));
        sourceParams[b].connect(apvts.getRawParameterValue(ParameterIDs::forBand(ParameterIDs::scSource, band)));
        splitParams[b].connect(apvts.getRawParameterValue(ParameterIDs::forBand(ParameterIDs::scSplit, band)));
        midiNoteParams[b].connect(apvts.getRawParameterValue(ParameterIDs::forBand(ParameterIDs::scMidiNote, band)));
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

    // At least one sample, so the buffers get storage even for a reported block size of 0.
    const int blockSamples = std::max(1, maxBlockSize);

    for (auto* trio : {&crossoverFilters, &sidechainFilters})
        trio->prepare(sampleRate);

    for (auto* filter : {&highSplitFilter, &warmUpFilter})
        filter->prepare(sampleRate);

    for (auto& buffer : bandBuffers)
        prepareBuffer(buffer, kBandBufferChannels, blockSamples);

    for (auto& buffer : sidechainBandBuffers)
        prepareBuffer(buffer, 2, blockSamples);

    prepareBuffer(fadeBuffer, 2, blockSamples);

    // The input history, used to warm up filters on a layout switch, holds kWarmUpSeconds of
    // audio, at least 1 and at most kMaxWarmUpSamples samples.
    const auto warmUpSamples = std::clamp(static_cast<int>(std::lround(kWarmUpSeconds * sampleRate)), 1, kMaxWarmUpSamples);
    prepareBuffer(inputHistory, 2, warmUpSamples);
    historyWrite = historyFilled = 0;

    // The layout the parameters ask for runs from the first block, with no crossfade.
    fadeLength = std::max(1, static_cast<int>(std::lround(kLayoutFadeSeconds * sampleRate)));
    fadePosition = fadeLength;
    layout = fadeFrom = layoutFromParameters();

    // The glide starts from the values the filters may actually take: a raw value above
    // the sample rate's limit would put a cutoff beyond Nyquist, where the filters blow up.
    const int glideSamples = static_cast<int>(std::floor(kCrossoverGlideSeconds * sampleRate));
    // Each later change of a crossover's target takes glideSamples samples to reach.
    lowCrossover.reset(glideSamples);
    highCrossover.reset(glideSamples);
    lowCrossover.setCurrentAndTargetValue(limitCrossover(crossoverLowParam.read(DefaultConfig::Multiband::crossoverLow)));
    highCrossover.setCurrentAndTargetValue(limitCrossover(crossoverHighParam.read(DefaultConfig::Multiband::crossoverHigh)));
}

// Clears every filter, the detectors and the input history, and ends any crossfade by making
// fadeFrom the current layout; the layout and the cutoffs' glides are kept.
void MultibandShaperProcessor::reset()
{
    for (auto& band : bands)
        band.reset();

    for (auto& trigger : triggers)
        trigger.reset();

    scopeHistory.reset();

    for (auto* trio : {&crossoverFilters, &sidechainFilters})
        trio->reset();

    highSplitFilter.reset();
    warmUpFilter.reset();
    historyWrite = historyFilled = 0;
    fadePosition = fadeLength;
    fadeFrom = layout;
}

bool MultibandShaperProcessor::isBandActive(Band band) const
{
    // Mid has no switch and is always active.
    switch (band)
    {
        case Band::Low: return bandLowActiveParam.isOn(false);
        case Band::High: return bandHighActiveParam.isOn(false);
        default: return true;
    }
}

// Mid is in every layout; Low needs lowAndMid or allBands, High needs midAndHigh or allBands.
bool MultibandShaperProcessor::hasBand(Layout bandsLayout, Band band)
{
    switch (band)
    {
        case Band::Low: return bandsLayout == Layout::lowAndMid || bandsLayout == Layout::allBands;
        case Band::High: return bandsLayout == Layout::midAndHigh || bandsLayout == Layout::allBands;
        default: return true;
    }
}

MultibandShaperProcessor::Layout MultibandShaperProcessor::layoutFromParameters() const
{
    if (!bandLowActiveParam.isConnected() || !bandHighActiveParam.isConnected())
        return Layout::midOnly;

    // Low adds 1 and High adds 2: neither gives 0, Low alone 1, High alone 2, both 3. For hasBand
    // to agree, Layout has to list midOnly, lowAndMid, midAndHigh and allBands in that order.
    const int low = isBandActive(Band::Low) ? 1 : 0;
    const int high = isBandActive(Band::High) ? 2 : 0;
    return static_cast<Layout>(low + high);
}

float MultibandShaperProcessor::minOnsetIntervalFor(double cycleSeconds)
{
    // An eighth of the cycle in milliseconds, kept within 25 to 250 ms: a 0.5 s cycle gives 62.5
    // ms, a 4 s cycle gives 500 clamped to 250, and a zero or negative cycle gives 25.
    const double ms = cycleSeconds > 0.0 ? cycleSeconds * 1000.0 / 8.0 : 25.0;
    return static_cast<float>(std::clamp(ms, 25.0, 250.0));
}

float MultibandShaperProcessor::crossoverLimit() const
{
    // 98% of Nyquist: 23520 Hz at 48 kHz.
    return static_cast<float>(sampleRate) * 0.5f * 0.98f;
}

float MultibandShaperProcessor::limitCrossover(float hz) const
{
    // The negated test also sends NaN to the floor.
    if (!(hz >= kMinCrossoverHz))
        return kMinCrossoverHz;

    // 30000 Hz at 48 kHz becomes 23520.
    return std::min(crossoverLimit(), hz);
}

MultibandShaperProcessor::Routing MultibandShaperProcessor::resolveRouting(bool sidechainUsable) const
{
    Routing routing;

    for (const auto band : kAllBands)
    {
        const auto b = index(band);
        // Sources outside 0..2 are clamped into range; any split choice above 0 means listening
        // after the split.
        routing.source[b] = std::clamp(sourceParams[b].choice(sourceAudioInput), 0, 2);
        routing.postSplit[b] = splitParams[b].choice(0) > 0 ? 1 : 0;

        // An inactive Low or High band still has its source and split resolved but gets no trigger
        // routing.
        if (band != Band::Mid && !isBandActive(band))
            continue;

        routing.usesTrigger[b] = bands[b].usesTransientTrigger();

        if (!routing.usesTrigger[b])
            continue;

        if (routing.source[b] == sourceMidi)
        {
            routing.isMidi[b] = true;
            // MIDI bands get no onset interval and no sidechain; anyMidi makes processBlock
            // collect note-ons.
            routing.anyMidi = true;
            // Choice 0 is "ALL"; choice n + 1 is note n.
            routing.midiNote[b] = std::clamp(midiNoteParams[b].choice(0), 0, 128) - 1;
            continue;
        }

        routing.minOnsetMs[b] = minOnsetIntervalFor(bands[b].getCycleSeconds());
        // The sidechain is used only when the band asks for it and the block's sidechain is
        // usable; a band asking for it otherwise listens to the main input.
        routing.useSidechain[b] = routing.source[b] == sourceExternalSidechain && sidechainUsable;

        // anySidechainPost makes processBands split the sidechain into slices.
        if (routing.useSidechain[b] && routing.postSplit[b] != 0)
            routing.anySidechainPost = true;
    }

    return routing;
}

// Collects note-ons in order until capacity is reached, dropping later ones. Only three-byte
// messages with a 0x9n status and a non-zero velocity count, since a note-on with velocity 0 is a
// note-off in MIDI. Positions are clamped into the block and notes masked to 0..127.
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
        // Two 64-bit words hold one bit per note: note 70 sets bit 6 of word 1. Bits are only
        // added here, with relaxed atomic ORs.
        noteActivity[static_cast<size_t>(note >> 6)].fetch_or(std::uint64_t{1} << (note & 63), std::memory_order_relaxed);
    }
}

void MultibandShaperProcessor::fireOnset(Band band, bool onset)
{
    // The scope records the detector's flux and threshold for every detecting band, onset or not.
    const auto snapshot = triggers[index(band)].snapshot();
    scopeHistory.captureBandTrigger(band, snapshot.flux, snapshot.threshold, onset);

    // The band restarts at the first sample of the block in which the onset was heard.
    if (onset)
        bands[index(band)].fireTrigger(0);
}

void MultibandShaperProcessor::TriggerJobs::add(Band band, TransientTrigger& trigger, const juce::AudioBuffer<float>& input,
                                                bool usingSidechain)
{
    // The last field is the fired flag, which detectTogether reads back after processTogether.
    // Callers add each band at most once per block.
    jobs[static_cast<size_t>(count)] = {&trigger, &input, usingSidechain, false};
    bandsOfJobs[static_cast<size_t>(count)] = band;
    ++count;
}

// The triggers that detect in a block run side by side; each onset restarts its band.
void MultibandShaperProcessor::detectTogether(TriggerJobs& jobs)
{
    TransientTrigger::processTogether(jobs.jobs.data(), jobs.count);

    for (int i = 0; i < jobs.count; ++i)
        fireOnset(jobs.bandsOfJobs[static_cast<size_t>(i)], jobs.jobs[static_cast<size_t>(i)].fired);
}

void MultibandShaperProcessor::runPreSplitTriggers(const Routing& routing, const juce::AudioBuffer<float>& main,
                                                   const juce::AudioBuffer<float>* sidechain, const NoteOn* noteOns,
                                                   int numNoteOns)
{
    TriggerJobs jobs;

    for (const auto band : kAllBands)
    {
        const auto b = index(band);
        // Bands whose detectors listen to their own slice are left for runPostSplitTriggers.
        const bool detectsAfterSplit = routing.usesTrigger[b] && routing.postSplit[b] != 0 && !routing.isMidi[b];

        if (detectsAfterSplit)
            continue;

        const bool listensToSidechain = routing.useSidechain[b] && sidechain != nullptr;
        const auto& input = listensToSidechain ? *sidechain : main;

        // Bands detecting from audio are batched; the rest still pass this block's input to their
        // trigger's processBlock.
        if (routing.usesTrigger[b] && !routing.isMidi[b])
            jobs.add(band, triggers[b], input, routing.useSidechain[b]);
        else
            triggers[b].processBlock(input, routing.useSidechain[b], false);
    }

    detectTogether(jobs);

    for (const auto band : kAllBands)
    {
        const auto b = index(band);

        if (!routing.usesTrigger[b] || !routing.isMidi[b])
            continue;

        bool fired = false;

        // Every matching note-on restarts the band at its own sample, so two matching note-ons in
        // a block restart it twice; midiNote -1 matches any note.
        for (int i = 0; i < numNoteOns; ++i)
        {
            if (routing.midiNote[b] == -1 || routing.midiNote[b] == noteOns[i].note)
            {
                bands[b].fireTrigger(noteOns[i].samplePosition);
                fired = true;
            }
        }

        scopeHistory.captureBandTrigger(band, 0.0f, 0.0f, fired);
    }
}

// Before any band is shaped: the detectors of the bands that listen after the split, to
// their own band or to its slice of the sidechain.
void MultibandShaperProcessor::runPostSplitTriggers(const Routing& routing, const BandBuffers& buffers,
                                                    const juce::AudioBuffer<float>* sidechain, bool sidechainSplit)
{
    TriggerJobs jobs;

    for (const auto band : kAllBands)
    {
        const auto b = index(band);

        // Skipped: bands not running in this layout, bands without a trigger, MIDI bands, and
        // bands that detect before the split.
        if (buffers[b] == nullptr || !routing.usesTrigger[b] || routing.isMidi[b] || routing.postSplit[b] == 0)
            continue;

        const bool listensToSidechain = routing.useSidechain[b] && sidechain != nullptr;
        // With the sidechain not split, a sidechain listener hears the whole sidechain.
        const auto& input = listensToSidechain ? sidechainSliceFor(band, *sidechain, sidechainSplit) : *buffers[b];
        jobs.add(band, triggers[b], input, routing.useSidechain[b]);
    }

    detectTogether(jobs);
}

void MultibandShaperProcessor::splitTwoBands(Crossover& filter, float cutoff, const juce::AudioBuffer<float>& input,
                                             float* const* low, float* const* high, int numChannels, int numSamples)
{
    // Used by the two-band layouts: one sample of every channel per lane register, on the filter's
    // own state; denormal-sized state is cleared once, at the end of the block.
    filter.setCutoffFrequency(cutoff);
    const auto* const* in = input.getArrayOfReadPointers();

    for (int j = 0; j < numSamples; ++j)
    {
        FloatLanes lo, hi;
        filter.process(Crossover::gather(in, numChannels, j), lo, hi);
        Crossover::scatter(lo, low, numChannels, j);
        Crossover::scatter(hi, high, numChannels, j);
    }

    filter.snapToZero();
}

// The sidechain is always split three ways, so its filters never go cold; where only two
// bands exist, Mid hears its neighbour's slice too, as its own range reaches that far.
CrossoverTrio::Split MultibandShaperProcessor::prepareSidechainSlices(const juce::AudioBuffer<float>& sidechain, int numChannels,
                                                                     int numSamples)
{
    // Slices are sized to the main bus's channel count, but only min(sidechain channels, main
    // channels) are split: a mono sidechain under a stereo main gives one.
    for (auto& buffer : sidechainBandBuffers)
        sizeWithoutReallocating(buffer, numChannels, numSamples);

    // The same cutoffs as the main split, so each slice covers its band's range.
    sidechainFilters.setCutoffs(lowCutoff, highCutoff);
    return {sidechain.getArrayOfReadPointers(), sidechainBandBuffers[0].getArrayOfWritePointers(),
            sidechainBandBuffers[1].getArrayOfWritePointers(), sidechainBandBuffers[2].getArrayOfWritePointers(),
            std::min(sidechain.getNumChannels(), numChannels)};
}

void MultibandShaperProcessor::finishSidechainSlices(int splitChannels, int numChannels, int numSamples)
{
    // A mono sidechain under a stereo main bus leaves the slices' second channel silent.
    for (auto& buffer : sidechainBandBuffers)
        for (int c = splitChannels; c < numChannels; ++c)
            buffer.clear(c, 0, numSamples);

    const auto widenMid = [this, numChannels, numSamples](Band neighbour) {
        for (int c = 0; c < numChannels; ++c)
            sidechainBandBuffers[index(Band::Mid)].addFrom(c, 0, sidechainBandBuffers[index(neighbour)], c, 0, numSamples);
    };

    // In lowAndMid the Mid slice becomes Mid plus High, everything above the low cutoff; in
    // midAndHigh it becomes Mid plus Low, everything below the high cutoff. The clear comes first,
    // so silent channels added together stay silent.
    if (layout == Layout::lowAndMid)
        widenMid(Band::High);
    else if (layout == Layout::midAndHigh)
        widenMid(Band::Low);
}

void MultibandShaperProcessor::splitSidechain(const juce::AudioBuffer<float>& sidechain, int numChannels, int numSamples)
{
    const auto slices = prepareSidechainSlices(sidechain, numChannels, numSamples);
    sidechainFilters.split(slices, numSamples);
    finishSidechainSlices(slices.numChannels, numChannels, numSamples);
}

const juce::AudioBuffer<float>& MultibandShaperProcessor::sidechainSliceFor(Band band, const juce::AudioBuffer<float>& sidechain,
                                                                            bool split) const
{
    return split ? sidechainBandBuffers[index(band)] : sidechain;
}

// Each running band's input goes to the scope and the analysis queues, then the bands are
// shaped together, then their outputs go to the scope.
void MultibandShaperProcessor::shapeBands(const BandBuffers& buffers, const juce::AudioBuffer<float>* sidechain, bool sidechainSplit)
{
    std::array<VolumeShaperBand*, kNumBands> running{};
    std::array<juce::AudioBuffer<float>*, kNumBands> runningBuffers{};
    int count = 0;

    for (const auto band : kAllBands)
    {
        const auto b = index(band);

        if (buffers[b] == nullptr)
            continue;

        auto& buffer = *buffers[b];
        const int numSamples = buffer.getNumSamples();
        scopeHistory.captureBandInput(band, buffer);
        // Only channel 0 of a band's input goes to analysis: queue b for a band of the main
        // signal, kNumBands + b for the same band of the sidechain.
        analysisFifos[b].push(buffer.getReadPointer(0), numSamples);

        if (sidechain != nullptr)
            analysisFifos[kNumBands + b].push(sidechainSliceFor(band, *sidechain, sidechainSplit).getReadPointer(0), numSamples);

        running[static_cast<size_t>(count)] = &bands[b];
        runningBuffers[static_cast<size_t>(count)] = &buffer;
        ++count;
    }

    VolumeShaperBand::processTogether(running.data(), runningBuffers.data(), count);

    for (const auto band : kAllBands)
        if (buffers[index(band)] != nullptr)
            scopeHistory.captureBandOutput(band, *buffers[index(band)], bands[index(band)].snapshot().minGain);
}

// While layouts are crossfaded, a band that the old layout has too holds its new slice
// after the old one.
int MultibandShaperProcessor::sliceOffset(Band band, bool newSlices, int numChannels) const
{
    // Example, a stereo fade from lowAndMid to allBands: Low and Mid are in both layouts, so their
    // new slices sit at channels 2 and 3; High is new, so its slice sits at 0 and 1.
    return newSlices && hasBand(fadeFrom, band) ? numChannels : 0;
}

// With all three bands, a sidechain that is split too rides in the same pass as the main
// signal.
void MultibandShaperProcessor::splitForLayout(Layout bandsLayout, const juce::AudioBuffer<float>& input, bool newSlices,
                                              int numChannels, int numSamples, const juce::AudioBuffer<float>* sidechainToo)
{
    BandOutputs outputs{};

    for (const auto band : kAllBands)
        if (hasBand(bandsLayout, band))
            outputs[index(band)] = bandBuffers[index(band)].getArrayOfWritePointers() + sliceOffset(band, newSlices, numChannels);

    const auto [low, mid, high] = outputs;

    switch (bandsLayout)
    {
        case Layout::midOnly:
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::copy(mid[c], input.getReadPointer(c), numSamples);
            break;

        case Layout::lowAndMid:
            // lowAndMid uses the three-way split's own low crossover, so a later switch between
            // lowAndMid and allBands finds that filter already running.
            splitTwoBands(crossoverFilters.lowCrossover, lowCutoff, input, low, mid, numChannels, numSamples);
            break;

        case Layout::midAndHigh:
            // midAndHigh has a filter of its own: the trio's high crossover is fed the low
            // crossover's high output, not the full input.
            splitTwoBands(highSplitFilter, highCutoff, input, mid, high, numChannels, numSamples);
            break;

        case Layout::allBands:
        {
            crossoverFilters.setCutoffs(lowCutoff, highCutoff);
            const CrossoverTrio::Split slicesOfMain{input.getArrayOfReadPointers(), low, mid, high, numChannels};

            if (sidechainToo == nullptr)
            {
                crossoverFilters.split(slicesOfMain, numSamples);
                break;
            }

            const auto slices = prepareSidechainSlices(*sidechainToo, numChannels, numSamples);
            // Main channels ride in lanes 0 and 1 and the sidechain's in lanes 2 and 3, with
            // crossoverFilters' coefficients for both.
            CrossoverTrio::splitTogether(crossoverFilters, slicesOfMain, sidechainFilters, slices, numSamples);
            finishSidechainSlices(slices.numChannels, numChannels, numSamples);
            break;
        }
    }
}

void MultibandShaperProcessor::sumBands(Layout bandsLayout, juce::AudioBuffer<float>& destination, bool newSlices,
                                        int numChannels, int numSamples) const
{
    bool first = true;

    for (const auto band : kAllBands)
    {
        if (!hasBand(bandsLayout, band))
            continue;

        const int offset = sliceOffset(band, newSlices, numChannels);

        for (int c = 0; c < numChannels; ++c)
        {
            // The first band present is copied and the rest added, so the destination's earlier
            // content is replaced; main can be the destination because the bands already hold its
            // split.
            if (first)
                destination.copyFrom(c, 0, bandBuffers[index(band)], offset + c, 0, numSamples);
            else
                destination.addFrom(c, 0, bandBuffers[index(band)], offset + c, 0, numSamples);
        }

        first = false;
    }
}

void MultibandShaperProcessor::runLayout(const Routing& routing, juce::AudioBuffer<float>& main,
                                         const juce::AudioBuffer<float>* sidechain, bool sidechainSplit, bool sidechainWithMain,
                                         int numChannels, int numSamples)
{
    if (layout == Layout::midOnly)
    {
        // With only Mid, main is shaped in place with no split, and a sidechain listener hears the
        // whole sidechain.
        const BandBuffers onlyMid{nullptr, &main, nullptr};
        runPostSplitTriggers(routing, onlyMid, sidechain, false);
        shapeBands(onlyMid, sidechain, false);
        return;
    }

    BandBuffers buffers{};

    for (const auto band : kAllBands)
    {
        if (hasBand(layout, band))
        {
            sizeWithoutReallocating(bandBuffers[index(band)], numChannels, numSamples);
            buffers[index(band)] = &bandBuffers[index(band)];
        }
    }

    splitForLayout(layout, main, false, numChannels, numSamples, sidechainWithMain ? sidechain : nullptr);
    runPostSplitTriggers(routing, buffers, sidechain, sidechainSplit);
    shapeBands(buffers, sidechain, sidechainSplit);

    sumBands(layout, main, false, numChannels, numSamples);
}

// Each band runs once, on its slices of both layouts, so its gain is the same in both; the
// sums of the two layouts are then crossfaded.
void MultibandShaperProcessor::crossfadeLayouts(const Routing& routing, juce::AudioBuffer<float>& main,
                                                const juce::AudioBuffer<float>* sidechain, bool sidechainSplit,
                                                int numChannels, int numSamples)
{
    for (const auto band : kAllBands)
    {
        // A band in both layouts needs two slices (4 channels for stereo); a band in one layout
        // needs one slice.
        const int slices = (hasBand(fadeFrom, band) ? 1 : 0) + (hasBand(layout, band) ? 1 : 0);

        if (slices > 0)
            sizeWithoutReallocating(bandBuffers[index(band)], slices * numChannels, numSamples);
    }

    // Both splits read main before sumBands overwrites it, so this order has to stay.
    splitForLayout(fadeFrom, main, false, numChannels, numSamples);
    splitForLayout(layout, main, true, numChannels, numSamples);

    BandBuffers buffers{};

    for (const auto band : kAllBands)
        if (hasBand(fadeFrom, band) || hasBand(layout, band))
            buffers[index(band)] = &bandBuffers[index(band)];

    runPostSplitTriggers(routing, buffers, sidechain, sidechainSplit);
    shapeBands(buffers, sidechain, sidechainSplit);

    sizeWithoutReallocating(fadeBuffer, numChannels, numSamples);
    sumBands(fadeFrom, main, false, numChannels, numSamples);
    sumBands(layout, fadeBuffer, true, numChannels, numSamples);

    const float step = 1.0f / static_cast<float>(fadeLength);

    for (int c = 0; c < numChannels; ++c)
    {
        float* out = main.getWritePointer(c);
        const float* incoming = fadeBuffer.getReadPointer(c);

        for (int j = 0; j < numSamples; ++j)
        {
            // The weight rises by 1/fadeLength per sample from the fade's position: with
            // fadeLength 480 and fadePosition 0, sample 0 gets 1/480 and sample 479 gets 1; from
            // there only the new sum comes out.
            const float weight = std::min(1.0f, static_cast<float>(fadePosition + j + 1) * step);
            out[j] += (incoming[j] - out[j]) * weight;
        }
    }

    // Caps at fadeLength, where the fade is over.
    fadePosition = std::min(fadeLength, fadePosition + numSamples);
}

void MultibandShaperProcessor::rememberInput(const juce::AudioBuffer<float>& input, int numChannels, int numSamples)
{
    const int capacity = inputHistory.getNumSamples();
    // A block longer than the ring keeps only its last capacity samples. Example: capacity 1000,
    // historyWrite 900 and a 256-sample block put 100 samples at 900..999 and 156 at 0..155, and
    // historyWrite becomes 156.
    const int kept = std::min(numSamples, capacity);
    const int skipped = numSamples - kept;
    const int channels = std::min(numChannels, inputHistory.getNumChannels());
    const int firstPart = std::min(kept, capacity - historyWrite);

    for (int c = 0; c < channels; ++c)
    {
        inputHistory.copyFrom(c, historyWrite, input, c, skipped, firstPart);
        inputHistory.copyFrom(c, 0, input, c, skipped + firstPart, kept - firstPart);
    }

    historyWrite = (historyWrite + kept) % capacity;
    historyFilled = std::min(capacity, historyFilled + kept);
}

// Filters that a layout takes over with would start from silence and ring against the
// signal; run over the last input they reach the state they would have had all along.
void MultibandShaperProcessor::warmUpFilters(Layout from, Layout to, int numChannels, float lowCut, float highCut)
{
    // lowSplitCold: the new layout has Low and the old one does not. highTailCold: any switch into
    // allBands. highSplitCold: any switch into midAndHigh, the only layout that uses
    // highSplitFilter.
    const auto usesLowSplit = [](Layout l) { return hasBand(l, Band::Low); };
    const bool lowSplitCold = usesLowSplit(to) && !usesLowSplit(from);
    const bool highTailCold = to == Layout::allBands && from != Layout::allBands;
    const bool highSplitCold = to == Layout::midAndHigh;

    if (lowSplitCold)
        crossoverFilters.lowCrossover.reset();

    if (highTailCold)
    {
        // The three-way split's high crossover and all-pass listen to the low crossover's
        // outputs; a low crossover already in use is left alone and a stand-in feeds them.
        warmUpFilter.reset();
        crossoverFilters.highCrossover.reset();
        crossoverFilters.highAllpass.reset();
    }

    if (highSplitCold)
        highSplitFilter.reset();

    // The cutoffs are this block's, so the warmed state suits the filters that run right after.
    crossoverFilters.setCutoffs(lowCut, highCut);
    warmUpFilter.setCutoffFrequency(lowCut);
    highSplitFilter.setCutoffFrequency(highCut);

    const int capacity = inputHistory.getNumSamples();
    const int channels = std::min(numChannels, inputHistory.getNumChannels());
    // The oldest sample of the ring: with capacity 1000, historyWrite 156 and a full ring it is
    // 156; with 300 filled and historyWrite 300 it is 0.
    const int oldest = (historyWrite - historyFilled + capacity) % capacity;
    const auto* const* history = inputHistory.getArrayOfReadPointers();

    for (int k = 0; k < historyFilled; ++k)
    {
        const auto x = Crossover::gather(history, channels, (oldest + k) % capacity);
        FloatLanes lo, hi, mid, high;

        if (lowSplitCold)
            crossoverFilters.lowCrossover.process(x, lo, hi);

        if (highTailCold)
        {
            warmUpFilter.process(x, lo, hi);
            crossoverFilters.highCrossover.process(hi, mid, high);
            crossoverFilters.highAllpass.processAllpass(lo);
        }

        if (highSplitCold)
            highSplitFilter.process(x, lo, hi);
    }

    crossoverFilters.snapToZero();
    highSplitFilter.snapToZero();
}

void MultibandShaperProcessor::processBands(const Routing& routing, juce::AudioBuffer<float>& main,
                                            const juce::AudioBuffer<float>* sidechain, int numChannels, int numSamples)
{
    // A switch that comes while a crossfade runs waits for it to finish.
    const Layout wanted = layoutFromParameters();
    const bool switching = !isCrossfadingLayouts() && wanted != layout;

    if (switching)
    {
        fadeFrom = layout;
        layout = wanted;
        fadePosition = 0;
    }

    // While only Mid exists the crossovers hold; a layout fading out keeps their values.
    if (layout != Layout::midOnly)
    {
        lowCrossover.setTargetValue(limitCrossover(crossoverLowParam.read(DefaultConfig::Multiband::crossoverLow)));
        highCrossover.setTargetValue(limitCrossover(crossoverHighParam.read(DefaultConfig::Multiband::crossoverHigh)));
        // The glides advance a whole block at once, so the cutoffs below change once per block, to
        // the point the glide has reached.
        lowCrossover.skip(numSamples);
        highCrossover.skip(numSamples);
    }

    // The cutoffs are also needed while a split layout fades out to midOnly.
    const bool splits = layout != Layout::midOnly || (isCrossfadingLayouts() && fadeFrom != Layout::midOnly);

    // Inside, a high glide at 500 Hz and a low glide at 800 Hz give a low cutoff of 499 Hz.
    if (splits)
    {
        // Clamped again in case the glide started beyond the limit of a new sample rate.
        highCutoff = limitCrossover(highCrossover.getCurrentValue());

        // The low crossover stays at least 1 Hz below the high one.
        lowCutoff = limitCrossover(std::min(highCutoff - 1.0f, lowCrossover.getCurrentValue()));
    }

    // After the cutoffs are set, so the warm-up uses this block's values, and before
    // rememberInput, so the history ends at the sample before this block.
    if (switching)
        warmUpFilters(fadeFrom, layout, numChannels, lowCutoff, highCutoff);

    rememberInput(main, numChannels, numSamples);

    // The sidechain is split only when a band listens to its slice and the layout has a split;
    // with midOnly, Mid hears the whole sidechain.
    const bool sidechainSplit = sidechain != nullptr && routing.anySidechainPost && layout != Layout::midOnly;
    // Riding along with the main split needs allBands and no crossfade, whose splits never take
    // the sidechain along.
    const bool sidechainWithMain = sidechainSplit && layout == Layout::allBands && !isCrossfadingLayouts();

    if (sidechainSplit && !sidechainWithMain)
        splitSidechain(*sidechain, numChannels, numSamples);

    if (isCrossfadingLayouts())
        crossfadeLayouts(routing, main, sidechain, sidechainSplit, numChannels, numSamples);
    else
        runLayout(routing, main, sidechain, sidechainSplit, sidechainWithMain, numChannels, numSamples);
}

void MultibandShaperProcessor::processBlock(juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>* sidechain,
                                            const juce::MidiBuffer* midi)
{
    const int numChannels = main.getNumChannels();
    const int numSamples = main.getNumSamples();

    if (numChannels < 1 || numSamples < 1)
        return;

    // Only the first two channels are split and shaped; any others keep what they came in with.
    const int usedChannels = std::min(numChannels, 2);
    scopeHistory.beginBlock(numSamples);

    // A sidechain with no channels, or shorter than the block, is treated as absent.
    const bool sidechainUsable = sidechain != nullptr && sidechain->getNumChannels() > 0 && sidechain->getNumSamples() >= numSamples;
    const auto* usableSidechain = sidechainUsable ? sidechain : nullptr;
    const auto routing = resolveRouting(sidechainUsable);

    for (const auto band : kAllBands)
    {
        const auto b = index(band);

        // Bands triggered by audio get their minimum onset interval from their cycle, every block.
        if (routing.usesTrigger[b] && !routing.isMidi[b])
            triggers[b].getDetector().setMinOnsetIntervalMs(routing.minOnsetMs[b]);
    }

    std::array<NoteOn, kMaxNoteOns> noteOns{};
    int numNoteOns = 0;

    // Note-ons, and the note activity bits, are taken only when some band follows MIDI.
    if (midi != nullptr && routing.anyMidi)
    {
        numNoteOns = collectNoteOns(*midi, numSamples, noteOns.data(), kMaxNoteOns);
        markNoteActivity(noteOns.data(), numNoteOns);
    }

    // The detectors before the split run before any band is shaped, so an onset restarts its band
    // in this same block.
    runPreSplitTriggers(routing, main, usableSidechain, noteOns.data(), numNoteOns);

    // The analysis queues get channel 0 of the main input before any band processing.
    analysisFifos[kMainInputFifo].push(main.getReadPointer(0), numSamples);

    if (usableSidechain != nullptr)
        analysisFifos[kSidechainFifo].push(usableSidechain->getReadPointer(0), numSamples);

    processBands(routing, main, usableSidechain, usedChannels, numSamples);

    scopeHistory.commit(sidechain);
}

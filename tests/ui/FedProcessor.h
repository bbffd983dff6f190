#pragma once

// A real processor for the band views' tests, prepared and fed with audio and MIDI the way a
// host would feed it, and a listener that sees every host gesture the views open and close.

#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace shapertest
{
/** The gestures a host would see, with the faults a host cares about: a parameter whose
    gesture begins while it is already open, and an end without a begin. */
class GestureLog : public juce::AudioProcessorListener
{
public:
    struct Event
    {
        juce::String id;
        bool begin = false;

        bool operator==(const Event&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Event& event)
        {
            return out << (event.begin ? "begin " : "end ") << event.id;
        }
    };

    explicit GestureLog(juce::AudioProcessor& watched) : processor(watched) { processor.addListener(this); }
    ~GestureLog() override { processor.removeListener(this); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        auto& open = openCount[index];
        nested = nested || open > 0;
        ++open;
        events.push_back({idOf(index), true});
    }

    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        auto& open = openCount[index];
        unmatchedEnd = unmatchedEnd || open == 0;
        open = std::max(0, open - 1);
        events.push_back({idOf(index), false});
    }

    /** Every begin has its end, and no parameter ever had two open at once. */
    bool balanced() const
    {
        if (nested || unmatchedEnd)
            return false;

        for (const auto& [index, open] : openCount)
            if (open != 0)
                return false;

        return true;
    }

    int begins(const juce::String& id) const
    {
        int count = 0;
        for (const auto& event : events)
            count += event.begin && event.id == id ? 1 : 0;
        return count;
    }

    std::vector<Event> events;

private:
    juce::String idOf(int index) const
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(processor.getParameters()[index]))
            return ranged->getParameterID();
        return juce::String(index);
    }

    juce::AudioProcessor& processor;
    std::map<int, int> openCount;
    bool nested = false;
    bool unmatchedEnd = false;
};

/** A processor with its sidechain bus on, prepared at `sampleRate` with 512-sample blocks. */
class FedProcessor
{
public:
    static constexpr int kBlockSize = 512;

    explicit FedProcessor(double rate = 48000.0) : sampleRate(rate)
    {
        processor.enableAllBuses();
        processor.prepareToPlay(sampleRate, kBlockSize);
    }

    ~FedProcessor() { processor.releaseResources(); }

    /** Sets a parameter in its own range, notifying as an automation move would. */
    void set(const juce::String& id, float plainValue)
    {
        auto* parameter = processor.apvts.getParameter(id);
        jassert(parameter != nullptr);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
    }

    void set(const char* base, Band band, float plainValue)
    {
        set(ParameterIDs::forBand(base, band), plainValue);
    }

    /** Writes the raw value the views read, exactly as given (NaN included). */
    void setRaw(const juce::String& id, float value)
    {
        processor.apvts.getRawParameterValue(id)->store(value);
    }

    float get(const juce::String& id) const { return processor.apvts.getRawParameterValue(id)->load(); }
    float get(const char* base, Band band) const { return get(ParameterIDs::forBand(base, band)); }

    /** Runs `blocks` blocks of a drum-like signal (noise bursts eight times a second over a
        quiet tone) into the main input and, offset, into the sidechain, with `midi` in the
        first block. */
    void feed(int blocks, const juce::MidiBuffer& midi = {})
    {
        juce::AudioBuffer<float> buffer(processor.getTotalNumInputChannels(), kBlockSize);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        const auto period = (long long)(sampleRate / 8.0);

        for (int block = 0; block < blocks; ++block)
        {
            for (int i = 0; i < kBlockSize; ++i, ++position)
            {
                for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                {
                    const auto inPeriod = (position + (channel >= 2 ? period / 2 : 0)) % period;
                    const float burst =
                        0.6f * std::exp(-(float)inPeriod / (float)(sampleRate * 0.01)) * noise(random);
                    const float tone = 0.05f * std::sin((float)position * 0.05f);
                    buffer.setSample(channel, i, burst + tone);
                }
            }

            juce::MidiBuffer events;
            if (block == 0)
                events = midi;

            processor.processBlock(buffer, events);
        }
    }

    /** Note-ons at the start of a block. */
    static juce::MidiBuffer noteOns(std::initializer_list<int> notes)
    {
        juce::MidiBuffer midi;
        int offset = 0;
        for (const int note : notes)
            midi.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8)100), offset++);
        return midi;
    }

    const double sampleRate;
    TeskShaperProcessor processor = makeProcessor();

private:
    static TeskShaperProcessor makeProcessor()
    {
        TeskShaperProcessor::loadUserDefaultState = false;
        return {};
    }

    std::minstd_rand random{20260917};
    long long position = 0;
};
} // namespace shapertest

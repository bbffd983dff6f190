#pragma once

// Shared fixtures of the engine tests: a parameter state with the plug-in's real layout
// that the engine classes connect to, and a few test signals.

#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <random>

namespace enginetest
{
/** The smallest processor that can own a parameter state with the plug-in's layout. */
class ParameterHost : public juce::AudioProcessor
{
public:
    ParameterHost() : ParameterHost(TeskShaperProcessor::createParameterLayout()) {}

    /** A state with other parameters than the plug-in's. */
    explicit ParameterHost(juce::AudioProcessorValueTreeState::ParameterLayout layout)
        : juce::AudioProcessor(BusesProperties().withInput("Input", juce::AudioChannelSet::stereo(), true)
                                                .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
          apvts(*this, nullptr, "TeskShaperState", std::move(layout))
    {
    }

    /** Writes the raw value the audio thread reads, exactly as given. */
    void set(const juce::String& id, float value)
    {
        auto* raw = apvts.getRawParameterValue(id);
        jassert(raw != nullptr);
        raw->store(value);
    }

    void setBand(const char* base, Band band, float value) { set(ParameterIDs::forBand(base, band), value); }

    /** Sets a band's curve to the given points; the rest stack at (1, 1, 0). */
    void setCurve(Band band, std::initializer_list<shaper::shapes::Point> points)
    {
        int i = 0;

        for (const auto& point : points)
            setPoint(band, i++, point);

        for (; i < kNumCurvePoints; ++i)
            setPoint(band, i, {1.0f, 1.0f, 0.0f});
    }

    void setPoint(Band band, int index, shaper::shapes::Point point)
    {
        set(ParameterIDs::forPoint(ParameterIDs::pointXPrefix, index, band), point.x);
        set(ParameterIDs::forPoint(ParameterIDs::pointYPrefix, index, band), point.y);
        set(ParameterIDs::forPoint(ParameterIDs::pointCPrefix, index, band), point.c);
    }

    const juce::String getName() const override { return "test"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    juce::AudioProcessorValueTreeState apvts;
};

inline void fillSine(juce::AudioBuffer<float>& buffer, double frequency, double sampleRate, long long firstSample,
                     float amplitude = 0.5f)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const double t = static_cast<double>(firstSample + i) / sampleRate;
        const auto value = static_cast<float>(amplitude * std::sin(juce::MathConstants<double>::twoPi * frequency * t));

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample(ch, i, value);
    }
}

inline void fillNoise(juce::AudioBuffer<float>& buffer, std::minstd_rand& random, float amplitude = 0.5f)
{
    std::uniform_real_distribution<float> noise(-amplitude, amplitude);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const float value = noise(random);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample(ch, i, value);
    }
}

/** Amplitude of the component at `frequency` in one channel, by correlation over a whole
    number of cycles of the samples given. */
inline double amplitudeAt(const float* samples, int numSamples, double frequency, double sampleRate, long long firstSample)
{
    double sumSin = 0.0;
    double sumCos = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const double angle = juce::MathConstants<double>::twoPi * frequency * static_cast<double>(firstSample + i) / sampleRate;
        sumSin += samples[i] * std::sin(angle);
        sumCos += samples[i] * std::cos(angle);
    }

    return 2.0 * std::sqrt(sumSin * sumSin + sumCos * sumCos) / numSamples;
}

inline bool allFinite(const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(ch, i)))
                return false;

    return true;
}
} // namespace enginetest

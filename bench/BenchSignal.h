#pragma once

// What every engine benchmark runs at, and the signal it runs on.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace enginebench
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;

/** Drum-like material: decaying noise bursts four times a second over a quiet tone, so the
    detectors work as they would on real music. */
inline void fillSignal(juce::AudioBuffer<float>& buffer, int firstChannel, int numChannels, std::uint32_t seed)
{
    std::minstd_rand random(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const int sinceHit = i % 12000;
        const float envelope = std::exp(-static_cast<float>(sinceHit) / 1500.0f);
        const float tone = 0.1f * std::sin(juce::MathConstants<float>::twoPi * 110.0f * static_cast<float>(i) / static_cast<float>(kSampleRate));
        const float sample = tone + 0.5f * envelope * noise(random);

        for (int ch = firstChannel; ch < firstChannel + numChannels; ++ch)
            buffer.setSample(ch, i, sample);
    }
}
} // namespace enginebench

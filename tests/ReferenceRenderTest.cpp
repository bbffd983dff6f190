#include "PluginProcessor.h"
#include "TemporaryHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// The processor's output for a fixed set of short renders, kept in reference-renders/ as
// raw little-endian float32 (channel 0, then channel 1): every rate mode, transients on a
// click track before and after the split, the sidechain split both ways, and band
// switches with their crossfades. Work on the engine's speed must leave each sample
// within 1e-5 of them.
//
// To write the references anew (only when the sound is meant to change), run this test
// with TESK_WRITE_REFERENCE_RENDERS set to the absolute path of the folder to write them
// into.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maxBlockSize = 512;
constexpr float tolerance = 1.0e-5f;

// Uneven block lengths, so that a fault at a block or chunk boundary shows.
constexpr int blockPattern[] = {512, 256, 77, 512, 301, 1, 448};

enum class Sidechain
{
    none,
    mono,
    stereo
};

enum class Input
{
    music,
    clicks
};

struct Setting
{
    int atSample;
    const char* id;
    float value;
};

struct RenderCase
{
    const char* name;
    int numSamples;
    Input main;
    Sidechain sidechain;
    bool hostPlaying;
    std::vector<Setting> settings; // applied before the block that starts at or after atSample
};

void PrintTo(const RenderCase& render, std::ostream* out)
{
    *out << render.name;
}

// A repeatable noise value in -1..1 for a sample index and a channel.
float noise(long long sample, int channel)
{
    auto x = static_cast<std::uint32_t>(sample * 2 + channel) * 0x9E3779B1u;
    x ^= x >> 15;
    x *= 0x85EBCA77u;
    x ^= x >> 13;
    return static_cast<float>(x & 0xFFFFFF) / static_cast<float>(0x800000) - 1.0f;
}

float sine(double hz, long long sample, double phase = 0.0)
{
    return static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * hz * static_cast<double>(sample) / sampleRate + phase));
}

// A low tone, a high tone and a little noise, different in each channel.
float music(long long sample, int channel)
{
    return 0.3f * sine(110.0, sample, channel) + 0.2f * sine(1700.0 + 300.0 * channel, sample) + 0.05f * noise(sample, channel);
}

// Decaying noise bursts every 1500 samples (offset per channel) over a quiet floor.
float clicks(long long sample, int channel)
{
    const long long since = (sample + 200 * channel) % 1500;
    const float burst = static_cast<float>(std::exp(-static_cast<double>(since) / 120.0));
    return 0.8f * burst * noise(sample, channel + 2) + 0.02f * sine(220.0, sample);
}

float inputSample(Input input, long long sample, int channel)
{
    return input == Input::music ? music(sample, channel) : clicks(sample, channel);
}

const std::vector<RenderCase>& renderCases()
{
    static const std::vector<RenderCase> cases{
        {"rate-hz", 2048, Input::music, Sidechain::none, false,
         {{0, "shaper_rate_mode_mid", 0.0f}, {0, "shaper_rate_mid", 0.94f}, {0, "shaper_depth_mid", 0.9f},
          {0, "shaper_smooth_mid", 0.15f}}},
        {"rate-sync-playing", 3072, Input::music, Sidechain::none, true,
         {{0, "shaper_rate_mid", 1.0f}, {0, "shaper_depth_mid", 0.7f}}},
        {"rate-note", 1024, Input::music, Sidechain::none, false,
         {{0, "shaper_rate_mode_mid", 2.0f}, {0, "shaper_rate_mid", 0.5f}, {0, "shaper_depth_mid", 0.6f}}},
        {"rate-audio", 1024, Input::music, Sidechain::none, false,
         {{0, "shaper_rate_mode_mid", 3.0f}, {0, "shaper_rate_mid", 0.3f}, {0, "shaper_depth_mid", 1.0f},
          {0, "shaper_smooth_mid", 10.0f}}},
        // Low retriggers and Mid plays an envelope from onsets heard before the split, Mid
        // through a band-pass; High detects in its own band after the split.
        {"clicks-pre-and-post-split", 6144, Input::clicks, Sidechain::none, false,
         {{0, "band_low_active", 1.0f}, {0, "band_high_active", 1.0f},
          {0, "shaper_trigger_low", 1.0f}, {0, "shaper_env_mode_low", 0.0f}, {0, "shaper_rate_mode_low", 0.0f},
          {0, "shaper_rate_low", 0.9f}, {0, "shaper_depth_low", 1.0f},
          {0, "shaper_trigger_mid", 1.0f}, {0, "shaper_rate_mode_mid", 0.0f}, {0, "shaper_rate_mid", 0.85f},
          {0, "shaper_depth_mid", 0.8f}, {0, "sc_freq_mid", 1000.0f}, {0, "sc_size_mid", 0.3f},
          {0, "sc_sensitivity_mid", 0.7f},
          {0, "shaper_trigger_high", 1.0f}, {0, "sc_split_high", 1.0f}, {0, "shaper_rate_mode_high", 0.0f},
          {0, "shaper_rate_high", 0.95f}, {0, "shaper_depth_high", 0.9f}}},
        // Three bands, each with a transient trigger on its own slice of a stereo sidechain.
        {"sidechain-post-split", 6144, Input::music, Sidechain::stereo, false,
         {{0, "band_low_active", 1.0f}, {0, "band_high_active", 1.0f},
          {0, "shaper_trigger_low", 1.0f}, {0, "sc_source_low", 1.0f}, {0, "sc_split_low", 1.0f},
          {0, "shaper_rate_mode_low", 0.0f}, {0, "shaper_rate_low", 0.85f}, {0, "sc_freq_low", 200.0f},
          {0, "sc_size_low", 0.5f}, {0, "shaper_depth_low", 1.0f},
          {0, "shaper_trigger_mid", 1.0f}, {0, "sc_source_mid", 1.0f}, {0, "sc_split_mid", 1.0f},
          {0, "shaper_rate_mode_mid", 0.0f}, {0, "shaper_rate_mid", 0.9f}, {0, "sc_freq_mid", 200.0f},
          {0, "sc_size_mid", 0.5f}, {0, "shaper_depth_mid", 0.9f},
          {0, "shaper_trigger_high", 1.0f}, {0, "sc_source_high", 1.0f}, {0, "sc_split_high", 1.0f},
          {0, "shaper_rate_mode_high", 0.0f}, {0, "shaper_rate_high", 0.95f}, {0, "sc_freq_high", 200.0f},
          {0, "sc_size_high", 0.5f}, {0, "shaper_depth_high", 0.8f}}},
        {"sidechain-pre-split", 4096, Input::music, Sidechain::stereo, false,
         {{0, "band_low_active", 1.0f}, {0, "band_high_active", 1.0f},
          {0, "shaper_trigger_low", 1.0f}, {0, "sc_source_low", 1.0f}, {0, "shaper_rate_mode_low", 0.0f},
          {0, "shaper_rate_low", 0.85f}, {0, "shaper_depth_low", 1.0f},
          {0, "shaper_trigger_mid", 1.0f}, {0, "sc_source_mid", 1.0f}, {0, "shaper_rate_mode_mid", 0.0f},
          {0, "shaper_rate_mid", 0.9f}, {0, "sc_freq_mid", 200.0f}, {0, "sc_size_mid", 0.5f},
          {0, "shaper_depth_mid", 0.9f},
          {0, "shaper_trigger_high", 1.0f}, {0, "sc_source_high", 1.0f}, {0, "shaper_rate_mode_high", 0.0f},
          {0, "shaper_rate_high", 0.95f}, {0, "shaper_depth_high", 0.8f}}},
        // Mid listens after the split to a mono sidechain while Low and Mid exist.
        {"mono-sidechain-low-and-mid", 3072, Input::music, Sidechain::mono, false,
         {{0, "band_low_active", 1.0f},
          {0, "shaper_trigger_mid", 1.0f}, {0, "sc_source_mid", 1.0f}, {0, "sc_split_mid", 1.0f},
          {0, "shaper_rate_mode_mid", 0.0f}, {0, "shaper_rate_mid", 0.9f}, {0, "shaper_depth_mid", 1.0f},
          {0, "shaper_rate_mode_low", 0.0f}, {0, "shaper_rate_low", 0.7f}, {0, "shaper_depth_low", 0.8f}}},
        // Every layout in turn, a crossover glide and a shaper switched off, each crossfaded.
        {"band-switches", 6144, Input::music, Sidechain::none, false,
         {{0, "shaper_rate_mode_low", 0.0f}, {0, "shaper_rate_low", 0.8f}, {0, "shaper_depth_low", 1.0f},
          {0, "shaper_rate_mode_mid", 0.0f}, {0, "shaper_rate_mid", 0.85f}, {0, "shaper_depth_mid", 0.8f},
          {0, "shaper_rate_mode_high", 0.0f}, {0, "shaper_rate_high", 0.9f}, {0, "shaper_depth_high", 0.9f},
          {1024, "band_low_active", 1.0f}, {2560, "band_high_active", 1.0f}, {3000, "crossover_low", 600.0f},
          {4096, "band_low_active", 0.0f}, {4600, "shaper_enabled_high", 0.0f}, {5376, "band_high_active", 0.0f}}},
    };

    return cases;
}

class PlayingHost : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

void setPlainValue(TeskShaperProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

/** Channel 0 of the whole render, then channel 1. */
std::vector<float> render(const RenderCase& renderCase)
{
    TeskShaperProcessor::loadUserDefaultState = false;
    TeskShaperProcessor processor;

    if (renderCase.sidechain != Sidechain::none)
    {
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference(1) = renderCase.sidechain == Sidechain::mono ? juce::AudioChannelSet::mono()
                                                                                     : juce::AudioChannelSet::stereo();
        EXPECT_TRUE(processor.setBusesLayout(layout));
    }

    PlayingHost host;

    if (renderCase.hostPlaying)
        processor.setPlayHead(&host);

    processor.prepareToPlay(sampleRate, maxBlockSize);

    const int mainChannels = 2;
    const int sidechainChannels = renderCase.sidechain == Sidechain::none ? 0 : processor.getChannelCountOfBus(true, 1);
    const int totalChannels = std::max(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    std::vector<float> output(static_cast<size_t>(2 * renderCase.numSamples));
    juce::AudioBuffer<float> buffer(totalChannels, maxBlockSize);
    juce::MidiBuffer midi;
    size_t nextSetting = 0;
    size_t pattern = 0;

    for (int start = 0; start < renderCase.numSamples;)
    {
        const int length = std::min(blockPattern[pattern++ % std::size(blockPattern)], renderCase.numSamples - start);

        while (nextSetting < renderCase.settings.size() && renderCase.settings[nextSetting].atSample <= start)
        {
            const auto& setting = renderCase.settings[nextSetting++];
            setPlainValue(processor, setting.id, setting.value);
        }

        // 137 BPM from a quarter note that is not on a beat.
        host.info.setIsPlaying(true);
        host.info.setBpm(137.0);
        host.info.setPpqPosition(7.3 + start / sampleRate * 137.0 / 60.0);

        buffer.setSize(totalChannels, length, false, false, true);

        for (int i = 0; i < length; ++i)
        {
            for (int c = 0; c < mainChannels; ++c)
                buffer.setSample(c, i, inputSample(renderCase.main, start + i, c));

            // The sidechain is a click track, its channels offset from each other.
            for (int c = 0; c < sidechainChannels; ++c)
                buffer.setSample(processor.getChannelIndexInProcessBlockBuffer(true, 1, c), i, clicks(start + i, c));
        }

        processor.processBlock(buffer, midi);

        for (int c = 0; c < 2; ++c)
            std::copy_n(buffer.getReadPointer(c), length, output.begin() + c * renderCase.numSamples + start);

        start += length;
    }

    return output;
}

juce::File referenceFile(const juce::File& folder, const RenderCase& renderCase)
{
    return folder.getChildFile(juce::String(renderCase.name) + ".f32");
}

// Raw float32 in the machine's order, which is little-endian on every platform this builds on.
std::optional<std::vector<float>> readReference(const RenderCase& renderCase)
{
    juce::MemoryBlock data;

    if (!referenceFile(juce::File(TESK_REFERENCE_RENDER_DIR), renderCase).loadFileAsData(data) || data.getSize() % sizeof(float) != 0)
        return std::nullopt;

    std::vector<float> samples(data.getSize() / sizeof(float));
    std::memcpy(samples.data(), data.getData(), data.getSize());
    return samples;
}

class ReferenceRender : public testing::TestWithParam<RenderCase>
{
protected:
    TemporaryHome home;
};

TEST_P(ReferenceRender, MatchesTheStoredRender)
{
    const auto& renderCase = GetParam();
    const auto output = render(renderCase);

    if (const char* folder = std::getenv("TESK_WRITE_REFERENCE_RENDERS"))
    {
        const auto file = referenceFile(juce::File(folder), renderCase);
        ASSERT_TRUE(file.replaceWithData(output.data(), output.size() * sizeof(float)));
        GTEST_SKIP() << "wrote " << file.getFullPathName();
    }

    const auto reference = readReference(renderCase);
    ASSERT_TRUE(reference.has_value()) << "no reference render for " << renderCase.name;
    ASSERT_EQ(reference->size(), output.size());

    for (size_t i = 0; i < output.size(); ++i)
    {
        const auto channel = i / static_cast<size_t>(renderCase.numSamples);
        const auto sample = i % static_cast<size_t>(renderCase.numSamples);
        ASSERT_TRUE(std::isfinite(output[i])) << "channel " << channel << ", sample " << sample;
        ASSERT_NEAR(output[i], (*reference)[i], tolerance) << "channel " << channel << ", sample " << sample;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReferenceRender, testing::ValuesIn(renderCases()), [](const auto& info) {
    return juce::String(info.param.name).replace("-", "_").toStdString();
});
} // namespace

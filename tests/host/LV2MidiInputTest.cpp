#include "LV2BareHost.h"
#include "LV2TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// Each LV2 edition takes MIDI on its atom input: a note-on reaches a band triggered by MIDI.
// The band's envelope rests at the curve's end (unity gain) until a note-on restarts it, and
// the full-depth default curve then falls to silence within 2 % of its cycle.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

const std::pair<const char*, float> midiTriggeredBand[] = {
    {"shaper_trigger_mid", 1.0f}, // Transient
    {"sc_source_mid", 2.0f},      // MIDI
    {"shaper_depth_mid", 1.0f},
};

class LV2MidiInput : public testing::TestWithParam<LV2Edition>
{
};

TEST_P(LV2MidiInput, ANoteOnReachesAMidiTriggeredBand)
{
    LV2BareHost host(GetParam().library, GetParam().uri, sampleRate, blockSize);
    ASSERT_EQ(host.error(), "");

    for (const auto& [id, value] : midiTriggeredBand)
        host.setParameter(id, value);

    float* const inputs[] = {host.buffer("audio_in_1"), host.buffer("audio_in_2")};
    const float* const output = host.buffer("audio_out_1");
    ASSERT_NE(output, nullptr);
    long long sample = 0;

    const auto run = [&]
    {
        for (int i = 0; i < blockSize; ++i, ++sample)
            inputs[0][i] = inputs[1][i] = 0.5f * static_cast<float>(std::sin(0.0576 * static_cast<double>(sample)));

        host.run(blockSize);
        double sum = 0.0;
        for (int i = 0; i < blockSize; ++i)
            sum += static_cast<double>(output[i]) * output[i];
        return std::sqrt(sum / blockSize);
    };

    double resting = 0.0;
    for (int block = 0; block < 20; ++block)
        resting = run();

    host.sendMidi(0, {0x90, 60, 100});
    run();
    const double afterNote = run();

    EXPECT_GT(resting, 0.3) << "an envelope that was never triggered passes the audio";
    EXPECT_LT(afterNote, 0.05 * resting) << "the note-on restarted the envelope";
}

INSTANTIATE_TEST_SUITE_P(Editions, LV2MidiInput, testing::ValuesIn(lv2Editions),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace

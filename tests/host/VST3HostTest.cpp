/*
 * Hosts each built VST3 edition through JUCE and checks what a host sees. The checks cover its
 * name, its MIDI flags, its parameter layout and its buses, that a sine comes out finite and not
 * silent, and that a note-on reaches a band triggered by MIDI. Each test loads a fresh instance
 * through loadVST3, and the fixture keeps the format manager and the description it fills.
 */
#include "VST3Loading.h"

namespace
{
class VST3Host : public testing::TestWithParam<VST3Edition>
{
protected:
    // loadVST3 may return null after it has already recorded a failure, so each test asserts on
    // the result before using it.
    std::unique_ptr<juce::AudioPluginInstance> load() { return loadVST3(formats, GetParam().binary, &description); }

    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
};

TEST_P(VST3Host, LoadsWithNameParametersAndBuses)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);

    EXPECT_EQ(description.name, GetParam().name);
    EXPECT_TRUE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());

    // The host may add its own bypass parameter at the end.
    const auto& parameters = plugin->getParameters();
    const int count = parameters.size();
    // 332 is the plug-in's own count and 333 allows for an appended bypass; indices 0, 109, 327
    // and 331 pin the start, the mid band's first parameter, the crossover and the last.
    EXPECT_TRUE(count == 332 || count == 333) << count;
    EXPECT_EQ(parameters[0]->getName(100), "Shaper On (Low)");
    EXPECT_EQ(parameters[109]->getName(100), "Shaper On (Mid)");
    EXPECT_EQ(parameters[327]->getName(100), "Crossover Low");
    EXPECT_EQ(parameters[331]->getName(100), "Curve Grid");

    EXPECT_EQ(plugin->getBusCount(true), 2);
    EXPECT_EQ(plugin->getBusCount(false), 1);
    EXPECT_EQ(plugin->getChannelCountOfBus(true, 0), 2);
    EXPECT_EQ(plugin->getChannelCountOfBus(false, 0), 2);
}

TEST_P(VST3Host, ProcessesAudio)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);

    plugin->setPlayConfigDetails(2, 2, 48000.0, 512);
    plugin->prepareToPlay(48000.0, 512);

    // At least two channels even where the plug-in reports fewer inputs, since the sine is written
    // to every channel.
    juce::AudioBuffer<float> buffer(std::max(plugin->getTotalNumInputChannels(), 2), 512);
    juce::MidiBuffer midi;
    bool allFinite = true;
    double energy = 0.0;

    // 40 blocks of 512 samples at 48 kHz are about 0.43 s of a half-scale 440 Hz sine, and block *
    // 512 + i keeps the phase running across blocks.
    for (int block = 0; block < 40; ++block)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample(channel, i,
                                 0.5f * std::sin(juce::MathConstants<float>::twoPi * 440.0f
                                                 * float(block * 512 + i) / 48000.0f));

        plugin->processBlock(buffer, midi);

        // Only channel 0 is checked; energy sums squared samples, so any non-zero output passes.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float sample = buffer.getSample(0, i);
            allFinite = allFinite && std::isfinite(sample);
            energy += double(sample) * sample;
        }
    }

    plugin->releaseResources();

    EXPECT_TRUE(allFinite);
    EXPECT_GT(energy, 0.0);
}

// The band listens to MIDI: its envelope rests at the curve's end (unity gain) until a note-on
// restarts it, and the full-depth default curve then falls to silence within 2 % of its cycle.
// So a note-on that reaches the band ducks the blocks after it; the effect edition must take
// MIDI input in its VST3 as the MIDI edition does.
TEST_P(VST3Host, ANoteOnReachesAMidiTriggeredBand)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);

    // Parameters are found by display name; the return ends the lambda at the first match, and a
    // name that matches nothing records a failure without stopping the test.
    const auto setByName = [&](const juce::String& name, float normalised)
    {
        for (auto* parameter : plugin->getParameters())
            if (parameter->getName(100) == name)
                return parameter->setValue(normalised);
        ADD_FAILURE() << "no parameter " << name;
    };
    setByName("Trigger (Mid)", 1.0f);       // Transient
    setByName("Detect Source (Mid)", 1.0f); // MIDI
    setByName("Depth (Mid)", 1.0f);

    constexpr int blockSize = 512;
    plugin->setPlayConfigDetails(2, 2, 48000.0, blockSize);
    plugin->prepareToPlay(48000.0, blockSize);

    juce::AudioBuffer<float> buffer(std::max(plugin->getTotalNumInputChannels(), 2), blockSize);
    long long sample = 0;
    const auto run = [&](const juce::MidiBuffer& midi)
    {
        buffer.clear();
        for (int i = 0; i < blockSize; ++i, ++sample)
            for (int channel = 0; channel < 2; ++channel)
                buffer.setSample(channel, i, 0.5f * std::sin(0.0576f * float(sample)));

        // processBlock takes a non-const MidiBuffer, so the const argument is copied.
        auto events = midi;
        plugin->processBlock(buffer, events);
        return buffer.getRMSLevel(0, 0, blockSize);
    };

    float resting = 0.0f;
    // 20 blocks without a note let the level settle at the resting gain; only the last block's RMS
    // is kept.
    for (int block = 0; block < 20; ++block)
        resting = run({});

    juce::MidiBuffer noteOn;
    noteOn.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
    // The note sits at offset 0 of its block, and the level is measured on the block after it, so
    // the duck must last past those first 512 samples.
    run(noteOn);
    const float afterNote = run({});
    plugin->releaseResources();

    // A half-scale sine has an RMS near 0.354, so above 0.3 means near unity gain; after the note
    // the level must drop below 5 % of that.
    EXPECT_GT(resting, 0.3f) << "an envelope that was never triggered passes the audio";
    EXPECT_LT(afterNote, 0.05f * resting) << "the note-on restarted the envelope";
}

TESK_INSTANTIATE_FOR_BOTH_VST3_EDITIONS(VST3Host);
} // namespace

#include "LV2BareHost.h"
#include "LV2TestSupport.h"

#include <lv2/midi/midi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <tuple>

// A host that floods an LV2 edition with MIDI still gets the parameter values it asks for:
// while MIDI passed on and the values do not both fit into the output, the values take up to
// a quarter of the room (never less than one patch:Set) and the MIDI the rest. A value asked
// for alone is answered in the same block; every value, within the blocks its share needs.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr size_t parameterCount = 332;
constexpr size_t sequenceHeaderBytes = 16;
constexpr size_t noteBytes = 24; // a three-byte message: frame, atom header, padded body
constexpr int blockOfTheRequest = 10;

struct Flood
{
    const char* name;
    size_t outputBytes; // 0: the manifest's minimum
    int notesPerBlock;
    int blocksForEveryValue; // counted from the block of the request, which is the first
};

void PrintTo(const Flood& flood, std::ostream* out)
{
    *out << flood.name;
}

// With the minimum (32,096 bytes) a quarter of the room takes 111 values a block; with 4,096
// bytes 14; with room for two patch:Sets, one.
const Flood floods[] = {
    {"Output4096_200Notes", 4096, 200, 24},
    {"OutputMinimum_1400Notes", 0, 1400, 3},
    {"OutputMinimum_600Notes", 0, 600, 2},
    {"Output160_6Notes", 160, 6, 332},
    {"Output4096_NoNotes", 4096, 0, 24},
};

enum class Ask
{
    oneValue,
    everyValue
};

class LV2MidiFlood : public testing::TestWithParam<std::tuple<LV2Edition, Flood, Ask>>
{
protected:
    void queueNotes(LV2BareHost& host, int count)
    {
        for (int i = 0; i < count; ++i)
            host.sendMidi(static_cast<uint32_t>(i * blockSize / count), {0x90, static_cast<uint8_t>(i % 128), 100});
    }

    /** Runs a block; its output must parse whole. Returns its events. */
    std::vector<LV2BareHost::OutputEvent> runBlock(LV2BareHost& host)
    {
        host.run(blockSize);
        auto output = host.readOutput();
        EXPECT_EQ(output.problem, "") << "block " << blocksRun;
        ++blocksRun;
        return output.events;
    }

    int blocksRun = 0;
};

size_t notesIn(LV2BareHost& host, const std::vector<LV2BareHost::OutputEvent>& events)
{
    return static_cast<size_t>(std::count_if(events.begin(), events.end(), [&](const auto& event) {
        return event.type == host.map(LV2_MIDI__MidiEvent);
    }));
}

TEST_P(LV2MidiFlood, RequestedValuesReachTheHostWithinTheirShareOfTheRoom)
{
    const auto& [edition, flood, ask] = GetParam();
    LV2BareHost host(edition.library, edition.uri, sampleRate, blockSize);
    ASSERT_EQ(host.error(), "");

    // The input takes every note of the flood.
    host.setAtomBufferSize(LV2BareHost::controlInput,
                           std::max(host.atomBufferSize(LV2BareHost::controlInput),
                                    sequenceHeaderBytes + 64 + noteBytes * static_cast<size_t>(flood.notesPerBlock)));
    const size_t outputBytes = flood.outputBytes > 0 ? flood.outputBytes : host.atomBufferSize("out");
    host.setAtomBufferSize("out", outputBytes);
    const size_t room = outputBytes - sequenceHeaderBytes;

    // The values announced at instantiation go out first, without MIDI.
    for (int block = 0; block < 400 && (block == 0 || !host.parameterValuesSent().empty()); ++block)
        runBlock(host);
    ASSERT_TRUE(host.parameterValuesSent().empty());

    const size_t expectedAnswers = ask == Ask::oneValue ? 1 : parameterCount;
    const int bound = ask == Ask::oneValue ? 1 : flood.blocksForEveryValue;
    std::set<std::string> answered;
    std::optional<int> blocksToAnswer;

    for (int block = 0; block < blockOfTheRequest + bound + 5; ++block)
    {
        queueNotes(host, flood.notesPerBlock);

        if (block == blockOfTheRequest)
            ask == Ask::oneValue ? host.requestParameter("shaper_depth_mid") : host.requestAllParameters();

        const auto events = runBlock(host);
        const auto values = host.parameterValuesIn(events);
        const auto notes = notesIn(host, events);

        for (const auto& value : values)
            answered.insert(value.first);

        if (!blocksToAnswer && answered.size() == expectedAnswers)
            blocksToAnswer = block - blockOfTheRequest + 1;

        // The MIDI passed on keeps at least three quarters of the room, or all it needs.
        const size_t notesThatFitAlone = std::min<size_t>(flood.notesPerBlock, room / noteBytes);
        const size_t roomLeftToMidi = room - std::min(room, std::max(room / 4, size_t{72}));
        EXPECT_GE(notes, std::min(notesThatFitAlone, roomLeftToMidi / noteBytes)) << "block " << block;

        if (values.empty())
            EXPECT_EQ(notes, notesThatFitAlone) << "block " << block << ": MIDI yields only to values";
    }

    EXPECT_EQ(answered.size(), expectedAnswers);
    ASSERT_TRUE(blocksToAnswer.has_value()) << "never answered";
    EXPECT_GE(*blocksToAnswer, 1) << "values came before they were asked for";
    EXPECT_LE(*blocksToAnswer, bound);
}

INSTANTIATE_TEST_SUITE_P(Editions, LV2MidiFlood,
                         testing::Combine(testing::ValuesIn(lv2Editions), testing::ValuesIn(floods),
                                          testing::Values(Ask::oneValue, Ask::everyValue)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name +
                                    (std::get<2>(info.param) == Ask::oneValue ? "_OneValue" : "_EveryValue");
                         });
} // namespace

#include "LV2BareHost.h"
#include "LV2TestSupport.h"

#include <lv2/midi/midi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

// An LV2 edition's output sequence carries the MIDI that came in (hosts pass it on to what
// follows the plug-in) and the parameter values the host is to show (patch:Set, 72 bytes
// each). Hosts may give the output less room than the manifest's minimum, down to a few
// bytes, and a block may bring more MIDI than leaves room for the values. Whatever the
// room, the sequence must parse whole: every event written whole or not at all. While the
// MIDI and the waiting values do not both fit, the values take what they need up to a
// quarter of the room (at least one patch:Set) and the MIDI the rest; the values that did
// not fit come in the following blocks until all have arrived.
// The host's buffers end at a page the process may not touch, so writing past one crashes.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;
constexpr size_t parameterCount = 332;
constexpr size_t sequenceHeaderBytes = 16;
constexpr size_t midiEventBytes = 24; // a three-byte message: frame, atom header, padded body
constexpr size_t patchSetBytes = 72;
constexpr size_t patchGetBytes = 24;

/** The room the plug-in may write its events into: the bare host's buffer (all of it is the
    available space) less the sequence's header. */
size_t roomForEvents(size_t outputBytes)
{
    return outputBytes >= sequenceHeaderBytes ? outputBytes - sequenceHeaderBytes : 0;
}

size_t eventBytes(size_t bodyBytes)
{
    return 16 + (bodyBytes + 7) / 8 * 8;
}

enum class Moment
{
    instantiation,
    afterRestore,
    patchGetForAll
};

enum class Burst
{
    none,
    threeByteMessages,
    sysEx8160,
    largestSysEx
};

struct Room
{
    const char* name;
    size_t lessThanTheMinimum; // bytes below the manifest's minimum
    size_t bytes;              // or a size of its own when not 0
};

// 8 below the minimum: what a host leaves that counts the atom's header out of the room.
const Room rooms[] = {{"Minimum", 0, 0}, {"JustBelowTheMinimum", 8, 0}, {"16384", 0, 16384}, {"4096", 0, 4096},
                      {"80", 0, 80},     {"24", 0, 24},               {"16", 0, 16},       {"8", 0, 8}};

using MidiEvents = std::vector<std::pair<int64_t, std::vector<uint8_t>>>;

/** A valid SysEx of `length` bytes. */
std::vector<uint8_t> sysEx(size_t length)
{
    std::vector<uint8_t> message(length, 0x01);
    message.front() = 0xF0;
    message[1] = 0x7E;
    message.back() = 0xF7;
    return message;
}

/** The burst queued for the next block, as large as the input takes beside `otherBytes` of
    other events: as many three-byte messages as fit, or one SysEx. */
MidiEvents queueBurst(LV2BareHost& host, Burst burst, Moment moment, size_t otherBytes)
{
    const size_t room = host.atomBufferSize(LV2BareHost::controlInput) - sequenceHeaderBytes - otherBytes;
    MidiEvents sent;

    if (burst == Burst::threeByteMessages)
    {
        const uint8_t status = moment == Moment::patchGetForAll ? 0x80 : 0x90;
        const size_t count = room / midiEventBytes;

        for (size_t i = 0; i < count; ++i)
            sent.push_back({static_cast<int64_t>(i * blockSize / count),
                            {status, static_cast<uint8_t>(i % 128), static_cast<uint8_t>(1 + i % 127)}});
    }
    else if (burst == Burst::sysEx8160)
    {
        sent.push_back({0, sysEx(8160)});
    }
    else if (burst == Burst::largestSysEx)
    {
        sent.push_back({0, sysEx(room - 16)});
    }

    for (const auto& [frame, message] : sent)
        host.sendMidiBytes(frame, message);

    return sent;
}

/** The MIDI of a block that fits into the room, in order, each message whole. */
MidiEvents expectedMidi(const MidiEvents& sent, size_t room)
{
    MidiEvents fitting;
    size_t used = 0;

    for (const auto& event : sent)
    {
        if (used + eventBytes(event.second.size()) > room)
            continue;

        fitting.push_back(event);
        used += eventBytes(event.second.size());
    }

    return fitting;
}

size_t bytesOf(const MidiEvents& events)
{
    size_t bytes = 0;

    for (const auto& event : events)
        bytes += eventBytes(event.second.size());

    return bytes;
}

/** The room the MIDI keeps in a block where every value waits to be sent. */
size_t roomLeftToMidi(size_t room, const MidiEvents& sent)
{
    const size_t valuesWanted = room >= patchSetBytes ? parameterCount * patchSetBytes : 0;
    const size_t midiWanted = bytesOf(expectedMidi(sent, room));
    const size_t share = std::max(room / 4, patchSetBytes);
    return room - std::min({valuesWanted, std::max(room - midiWanted, share), room});
}

MidiEvents midiIn(LV2BareHost& host, const std::vector<LV2BareHost::OutputEvent>& events)
{
    MidiEvents midi;

    for (const auto& event : events)
        if (event.type == host.map(LV2_MIDI__MidiEvent))
            midi.push_back({event.frame, event.body});

    return midi;
}

/** A state with a third of the parameters off their defaults, saved by another instance. */
juce::MemoryBlock movedState(const LV2Edition& edition)
{
    LV2BareHost other(edition.library, edition.uri, sampleRate, blockSize);

    const auto& parameters = other.manifest().parameters();

    for (size_t index = 0; index < parameters.size(); index += 3)
    {
        const auto& parameter = parameters[index];
        const float value = parameter.scalePoints.empty() ? parameter.minimum + 0.3f * (parameter.maximum - parameter.minimum)
                                                          : parameter.scalePoints.back().value;
        other.setParameter(parameter.uri.substr(std::string(edition.uri).size() + 1), value);
    }

    other.run(blockSize);
    return other.saveProcessorState().value_or(juce::MemoryBlock{});
}

class LV2OutputSequence : public testing::TestWithParam<std::tuple<LV2Edition, Moment, Burst, Room>>
{
protected:
    /** Runs a block; its output must parse whole, and be there whenever a sequence header fits. */
    std::vector<LV2BareHost::OutputEvent> runBlock(LV2BareHost& host, size_t outputBytes)
    {
        host.run(blockSize);
        auto output = host.readOutput();
        EXPECT_EQ(output.problem, "") << "block " << blocksRun;
        EXPECT_EQ(output.written, outputBytes >= sequenceHeaderBytes) << "block " << blocksRun;
        ++blocksRun;
        return output.events;
    }

    int blocksRun = 0;
};

TEST_P(LV2OutputSequence, IsWholeWithTheMidiFirstAndEveryValueSoonAfter)
{
    const auto& [edition, moment, burst, room] = GetParam();
    const auto state = moment == Moment::afterRestore ? movedState(edition) : juce::MemoryBlock{};

    LV2BareHost host(edition.library, edition.uri, sampleRate, blockSize);
    ASSERT_EQ(host.error(), "");
    const size_t outputBytes = room.bytes > 0 ? room.bytes : host.atomBufferSize("out") - room.lessThanTheMinimum;
    host.setAtomBufferSize("out", outputBytes);

    const size_t roomBytes = roomForEvents(outputBytes);
    const size_t valuesPerBlock = roomBytes / patchSetBytes;
    const int blocksForAllValues = valuesPerBlock > 0 ? static_cast<int>((parameterCount + valuesPerBlock - 1) / valuesPerBlock) : 3;

    // Before the moment, the values announced at instantiation go out.
    if (moment != Moment::instantiation)
        for (int block = 0; block < blocksForAllValues; ++block)
            runBlock(host, outputBytes);

    if (moment == Moment::afterRestore)
        ASSERT_TRUE(host.restoreProcessorState(state));

    if (moment == Moment::patchGetForAll)
        host.requestAllParameters();

    const auto sent = queueBurst(host, burst, moment, moment == Moment::patchGetForAll ? patchGetBytes : 0);
    const auto first = runBlock(host, outputBytes);
    EXPECT_EQ(midiIn(host, first), expectedMidi(sent, roomLeftToMidi(roomBytes, sent))) << "the MIDI passed on";

    // Every value arrives, at most once a block and no more than the room takes: in the block
    // of the burst beside its MIDI, and in the blocks after it.
    const auto expected = processorValues(host);
    std::set<std::string> arrived;
    auto events = first;

    for (int block = 0; block <= blocksForAllValues; ++block)
    {
        const auto values = host.parameterValuesIn(events);
        EXPECT_LE(values.size(), valuesPerBlock);
        std::set<std::string> thisBlock;

        for (const auto& [id, value] : values)
        {
            EXPECT_TRUE(thisBlock.insert(id).second) << id << " twice in one block";
            ASSERT_EQ(expected.count(id), 1u) << id;
            EXPECT_NEAR(value, expected.at(id), 1.0e-6f * std::max(1.0f, std::abs(expected.at(id)))) << id;
            arrived.insert(id);
        }

        events = runBlock(host, outputBytes);
    }

    EXPECT_EQ(arrived.size(), valuesPerBlock > 0 ? parameterCount : 0u);
}

std::string momentName(Moment moment)
{
    switch (moment)
    {
        case Moment::instantiation: return "AtInstantiation";
        case Moment::afterRestore: return "AfterARestore";
        case Moment::patchGetForAll: return "AtAPatchGetForAll";
    }

    return {};
}

std::string burstName(Burst burst)
{
    switch (burst)
    {
        case Burst::none: return "NoMidi";
        case Burst::threeByteMessages: return "FullOfNotes";
        case Burst::sysEx8160: return "SysEx8160";
        case Burst::largestSysEx: return "LargestSysEx";
    }

    return {};
}

INSTANTIATE_TEST_SUITE_P(Editions, LV2OutputSequence,
                         testing::Combine(testing::ValuesIn(lv2Editions),
                                          testing::Values(Moment::instantiation, Moment::afterRestore, Moment::patchGetForAll),
                                          testing::Values(Burst::none, Burst::threeByteMessages, Burst::sysEx8160,
                                                          Burst::largestSysEx),
                                          testing::ValuesIn(rooms)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + momentName(std::get<1>(info.param)) +
                                    "_" + burstName(std::get<2>(info.param)) + "_Output" + std::get<3>(info.param).name;
                         });

// A host that stamps MIDI outside the block: the event is clamped into it, so that it is
// passed on within the block (a lost note-off would leave a note hanging downstream).
struct StrayFrame
{
    const char* name;
    int64_t frame;
    int64_t expected;
};

void PrintTo(const StrayFrame& stray, std::ostream* out)
{
    *out << stray.name;
}

const StrayFrame strayFrames[] = {
    {"BeforeTheBlock", -1, 0},
    {"AtTheBlocksLength", blockSize, blockSize - 1},
    {"PastFourGigaframes", (int64_t{1} << 32) + 5, blockSize - 1},
    {"InsideTheBlock", 5, 5},
};

class LV2MidiFrames : public testing::TestWithParam<std::tuple<LV2Edition, StrayFrame>>
{
};

TEST_P(LV2MidiFrames, AreClampedIntoTheBlock)
{
    const auto& [edition, stray] = GetParam();
    LV2BareHost host(edition.library, edition.uri, sampleRate, blockSize);
    ASSERT_EQ(host.error(), "");
    host.run(blockSize);

    host.sendMidiBytes(stray.frame, {0x80, 60, 0});
    host.run(blockSize);
    const auto output = host.readOutput();

    EXPECT_EQ(output.problem, "");
    EXPECT_EQ(midiIn(host, output.events), (MidiEvents{{stray.expected, {0x80, 60, 0}}}));
}

INSTANTIATE_TEST_SUITE_P(Editions, LV2MidiFrames,
                         testing::Combine(testing::ValuesIn(lv2Editions), testing::ValuesIn(strayFrames)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });
} // namespace

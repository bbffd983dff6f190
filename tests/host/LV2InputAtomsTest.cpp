#include "LV2BareHost.h"
#include "LV2TestSupport.h"

#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

// What a host hands an LV2 edition's event inputs is outside input. A sloppy or hostile
// host may send an atom that claims more bytes than its sequence holds, an empty atom at the
// very end of its buffer, values that are no numbers, objects as atom:Blank, or no usable
// maximum block length. The bare host's buffers end at a page the process may not touch: a
// plug-in that reads one byte past its sequence crashes the test.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;
constexpr size_t parameterCount = 332;

template <typename T>
void append(std::vector<uint8_t>& bytes, const T& value)
{
    const auto* raw = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

void padTo8(std::vector<uint8_t>& bytes)
{
    bytes.resize((bytes.size() + 7) / 8 * 8, 0);
}

/** A property of an object: its key, and a value atom whose size field says `claimedSize`
    when given, else the size of the value's bytes. */
struct Property
{
    LV2_URID key;
    LV2_URID type;
    std::vector<uint8_t> value;
    std::optional<uint32_t> claimedSize;
};

/** The body of an object (its id, its type and its properties), as the bytes of a sequence
    event carry it. */
std::vector<uint8_t> objectBody(LV2_URID objectType, const std::vector<Property>& properties)
{
    std::vector<uint8_t> body;
    append(body, LV2_Atom_Object_Body{0, objectType});

    for (const auto& property : properties)
    {
        padTo8(body);
        append(body, LV2_Atom_Property_Body{property.key, 0,
                                            {property.claimedSize.value_or(static_cast<uint32_t>(property.value.size())),
                                             property.type}});
        body.insert(body.end(), property.value.begin(), property.value.end());
    }

    return body;
}

template <typename T>
std::vector<uint8_t> bytesOf(const T& value)
{
    std::vector<uint8_t> bytes;
    append(bytes, value);
    return bytes;
}

/** The bytes of an atom sequence, built event by event: each event's atom size says
    `claimedSize` when given. The sequence's own size covers exactly the bytes written, and
    its last event ends where the host's buffer ends. */
class SequenceBytes
{
public:
    explicit SequenceBytes(LV2BareHost& hostToMap) : host(hostToMap) {}

    SequenceBytes& event(LV2_URID type, const std::vector<uint8_t>& body, std::optional<uint32_t> claimedSize = {})
    {
        padTo8(events);
        append(events, int64_t{0});
        append(events, LV2_Atom{claimedSize.value_or(static_cast<uint32_t>(body.size())), type});
        events.insert(events.end(), body.begin(), body.end());
        return *this;
    }

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> sequence;
        append(sequence, LV2_Atom{static_cast<uint32_t>(sizeof(LV2_Atom_Sequence_Body) + events.size()),
                                  host.map(LV2_ATOM__Sequence)});
        append(sequence, LV2_Atom_Sequence_Body{0, 0});
        sequence.insert(sequence.end(), events.begin(), events.end());
        padTo8(sequence); // the buffer's start stays aligned; the bytes past the sequence are padding
        return sequence;
    }

private:
    LV2BareHost& host;
    std::vector<uint8_t> events;
};

std::string parameterUri(const LV2Edition& edition, const std::string& id)
{
    return std::string(edition.uri) + ":" + id;
}

/** A valid patch:Set of a parameter to a float, the message every case sends first. */
std::vector<uint8_t> patchSet(LV2BareHost& host, const LV2Edition& edition, const std::string& id, LV2_URID valueType,
                              const std::vector<uint8_t>& value)
{
    return objectBody(host.map(LV2_PATCH__Set),
                      {{host.map(LV2_PATCH__property), host.map(LV2_ATOM__URID), bytesOf(host.map(parameterUri(edition, id)))},
                       {host.map(LV2_PATCH__value), valueType, value}});
}

/** The value the plug-in answers a patch:Get with. */
std::optional<float> askFor(LV2BareHost& host, const std::string& id)
{
    host.requestParameter(id);
    host.run(blockSize);

    for (const auto& [sentId, value] : host.parameterValuesSent())
        if (sentId == id)
            return value;

    return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Atoms that claim more than their sequence or object holds, and empty atoms at the very
// end of the buffer: a valid patch:Set comes first and must still take effect.

struct BrokenAtom
{
    const char* name;
    std::function<void(LV2BareHost&, SequenceBytes&)> append;
};

void PrintTo(const BrokenAtom& broken, std::ostream* out)
{
    *out << broken.name;
}

/** An object of the given type whose 16-byte body (its id, its type and one property key)
    claims `claimed` bytes. */
BrokenAtom objectClaiming(const char* name, const char* objectType, const char* key, uint32_t claimed)
{
    return {name, [=](LV2BareHost& host, SequenceBytes& sequence) {
                std::vector<uint8_t> body;
                append(body, LV2_Atom_Object_Body{0, host.map(objectType)});
                append(body, uint32_t{host.map(key)});
                append(body, uint32_t{0});
                sequence.event(host.map(LV2_ATOM__Object), body, claimed);
            }};
}

BrokenAtom emptyAtom(const char* name, const char* type)
{
    return {name, [=](LV2BareHost& host, SequenceBytes& sequence) { sequence.event(host.map(type), {}); }};
}

/** A patch message whose last property is an empty URID atom: the buffer ends with its
    header. A patch:Set has its value in front of it. */
BrokenAtom emptyPropertyAtTheEnd(const char* name, const char* objectType)
{
    return {name, [=](LV2BareHost& host, SequenceBytes& sequence) {
                std::vector<Property> properties;

                if (std::string(objectType) == LV2_PATCH__Set)
                    properties.push_back({host.map(LV2_PATCH__value), host.map(LV2_ATOM__Float), bytesOf(0.5f)});

                properties.push_back({host.map(LV2_PATCH__property), host.map(LV2_ATOM__URID), {}});
                sequence.event(host.map(LV2_ATOM__Object), objectBody(host.map(objectType), properties));
            }};
}

/** An object whose size ends inside its property's header, at the end of the buffer. */
BrokenAtom propertyHeaderCutOff(const char* name, const char* objectType)
{
    return {name, [=](LV2BareHost& host, SequenceBytes& sequence) {
                std::vector<uint8_t> body;
                append(body, LV2_Atom_Object_Body{0, host.map(objectType)});
                append(body, uint32_t{host.map(LV2_TIME__beat)});
                sequence.event(host.map(LV2_ATOM__Object), body);
            }};
}

/** A patch:Get whose property's URID would follow its header, past the end of the object
    and of the buffer. */
BrokenAtom propertyValuePastItsObject()
{
    return {"PatchGetWithItsPropertyValuePastTheEnd", [](LV2BareHost& host, SequenceBytes& sequence) {
                sequence.event(host.map(LV2_ATOM__Object),
                               objectBody(host.map(LV2_PATCH__Get),
                                          {{host.map(LV2_PATCH__property), host.map(LV2_ATOM__URID), {}, 4u}}));
            }};
}

const BrokenAtom brokenAtoms[] = {
    objectClaiming("PatchGetClaiming64Bytes", LV2_PATCH__Get, LV2_PATCH__property, 64),
    objectClaiming("PatchGetClaiming2GB", LV2_PATCH__Get, LV2_PATCH__property, 0x80000000u),
    objectClaiming("PatchSetClaiming64Bytes", LV2_PATCH__Set, LV2_PATCH__property, 64),
    objectClaiming("PatchSetClaiming2GB", LV2_PATCH__Set, LV2_PATCH__value, 0x80000000u),
    objectClaiming("PositionClaiming64Bytes", LV2_TIME__Position, LV2_TIME__beat, 64),
    objectClaiming("PositionClaimingAllItCan", LV2_TIME__Position, LV2_TIME__speed, 0xFFFFFFF0u),
    {"SysExClaiming40000Bytes",
     [](LV2BareHost& host, SequenceBytes& sequence) {
         sequence.event(host.map(LV2_MIDI__MidiEvent), {0xF0, 0x7E, 0x01, 0x02}, 40000);
     }},
    emptyAtom("EmptyObjectAtTheEnd", LV2_ATOM__Object),
    emptyAtom("EmptyBlankAtTheEnd", LV2_ATOM__Blank),
    emptyAtom("EmptyMidiEventAtTheEnd", LV2_MIDI__MidiEvent),
    emptyPropertyAtTheEnd("PatchGetWithAnEmptyPropertyAtTheEnd", LV2_PATCH__Get),
    emptyPropertyAtTheEnd("PatchSetWithAnEmptyPropertyAtTheEnd", LV2_PATCH__Set),
    propertyHeaderCutOff("PositionWithAPropertyHeaderCutOff", LV2_TIME__Position),
    propertyValuePastItsObject(),
};

// The position input reads time:Position objects alone.
const BrokenAtom brokenPositionAtoms[] = {
    objectClaiming("PositionClaiming64Bytes", LV2_TIME__Position, LV2_TIME__beat, 64),
    objectClaiming("PositionClaimingAllItCan", LV2_TIME__Position, LV2_TIME__speed, 0xFFFFFFF0u),
    emptyAtom("EmptyObjectAtTheEnd", LV2_ATOM__Object),
    emptyAtom("EmptyBlankAtTheEnd", LV2_ATOM__Blank),
    propertyHeaderCutOff("PositionWithAPropertyHeaderCutOff", LV2_TIME__Position),
};

class LV2BrokenInputAtoms : public testing::TestWithParam<std::tuple<LV2Edition, const char*, BrokenAtom>>
{
};

TEST_P(LV2BrokenInputAtoms, AreSkippedWithoutReadingPastTheSequence)
{
    const auto& [edition, input, broken] = GetParam();
    LV2BareHost host(edition.library, edition.uri, sampleRate, blockSize);
    ASSERT_EQ(host.error(), "");
    host.run(blockSize);

    SequenceBytes sequence(host);
    sequence.event(host.map(LV2_ATOM__Object),
                   patchSet(host, edition, "shaper_depth_mid", host.map(LV2_ATOM__Float), bytesOf(0.75f)));
    broken.append(host, sequence);
    host.sendRawSequence(input, sequence.bytes());
    host.run(blockSize);
    EXPECT_EQ(host.readOutput().problem, "");

    // The instance goes on as before: it answers for every value, and the control input's
    // valid patch:Set in front of the broken atom took effect.
    host.requestAllParameters();
    host.run(blockSize);
    EXPECT_EQ(host.parameterValuesSent().size(), parameterCount);

    if (std::string(input) == LV2BareHost::controlInput)
        EXPECT_EQ(askFor(host, "shaper_depth_mid"), 0.75f);
}

std::string brokenAtomCaseName(const testing::TestParamInfo<std::tuple<LV2Edition, const char*, BrokenAtom>>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param) + "_" + std::get<2>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(ControlInput, LV2BrokenInputAtoms,
                         testing::Combine(testing::ValuesIn(lv2Editions), testing::Values(LV2BareHost::controlInput),
                                          testing::ValuesIn(brokenAtoms)),
                         brokenAtomCaseName);

INSTANTIATE_TEST_SUITE_P(PositionInput, LV2BrokenInputAtoms,
                         testing::Combine(testing::ValuesIn(lv2Editions), testing::Values("position"),
                                          testing::ValuesIn(brokenPositionAtoms)),
                         brokenAtomCaseName);

// ---------------------------------------------------------------------------------------
// Values that are no numbers leave a parameter as it was; finite values beyond the range
// are clamped into it. The Mid band's rate mode starts at Sync (1): NaN read as a choice
// would be its first option, Hz.

struct HostValue
{
    const char* name;
    const char* parameterId;
    bool asDouble;
    double value;
    float expected;
};

void PrintTo(const HostValue& value, std::ostream* out)
{
    *out << value.name;
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

const HostValue hostValues[] = {
    {"FloatNaN", "shaper_depth_mid", false, nan, 0.4f},
    {"DoubleNaN", "shaper_depth_mid", true, nan, 0.4f},
    {"FloatInfinity", "shaper_depth_mid", false, infinity, 0.4f},
    {"DoubleMinusInfinity", "crossover_low", true, -infinity, 250.0f},
    {"FloatNaNOnAChoice", "shaper_rate_mode_mid", false, nan, 1.0f},
    {"DoubleNaNOnAChoice", "shaper_rate_mode_mid", true, nan, 1.0f},
    {"DoubleBeyondTheFloatRange", "crossover_low", true, 1e300, 20000.0f},
    {"FloatBeyondTheRange", "shaper_depth_mid", false, -1e30, 0.0f},
    {"DoubleInTheRange", "shaper_depth_mid", true, 0.25, 0.25f},
};

class LV2HostValues : public testing::TestWithParam<std::tuple<LV2Edition, HostValue>>
{
};

TEST_P(LV2HostValues, ThatAreNoNumbersAreIgnored)
{
    const auto& [edition, value] = GetParam();
    LV2BareHost host(edition.library, edition.uri, sampleRate, blockSize);
    ASSERT_EQ(host.error(), "");
    host.run(blockSize);

    SequenceBytes sequence(host);
    sequence.event(host.map(LV2_ATOM__Object),
                   value.asDouble ? patchSet(host, edition, value.parameterId, host.map(LV2_ATOM__Double), bytesOf(value.value))
                                  : patchSet(host, edition, value.parameterId, host.map(LV2_ATOM__Float),
                                             bytesOf(static_cast<float>(value.value))));
    host.sendRawSequence(LV2BareHost::controlInput, sequence.bytes());
    host.run(blockSize);

    // Values in a skewed range come back through the normalised value, within a float's step.
    const float tolerance = 1.0e-6f * std::max(1.0f, value.expected);
    const auto answer = askFor(host, value.parameterId);
    ASSERT_TRUE(answer.has_value());
    EXPECT_NEAR(*answer, value.expected, tolerance);
    EXPECT_NEAR(processorValues(host).at(value.parameterId), value.expected, tolerance);
}

INSTANTIATE_TEST_SUITE_P(Editions, LV2HostValues,
                         testing::Combine(testing::ValuesIn(lv2Editions), testing::ValuesIn(hostValues)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// A patch:Set sent as an atom:Blank (older hosts send objects so) is read as an Object.
class LV2BlankObjects : public testing::TestWithParam<LV2Edition>
{
};

TEST_P(LV2BlankObjects, SetAParameterAsObjectsDo)
{
    const auto& edition = GetParam();
    LV2BareHost host(edition.library, edition.uri, sampleRate, blockSize);
    ASSERT_EQ(host.error(), "");
    host.run(blockSize);

    SequenceBytes sequence(host);
    sequence.event(host.map(LV2_ATOM__Blank),
                   patchSet(host, edition, "shaper_rate_mode_mid", host.map(LV2_ATOM__Float), bytesOf(3.0f)));
    host.sendRawSequence(LV2BareHost::controlInput, sequence.bytes());
    host.run(blockSize);

    EXPECT_EQ(askFor(host, "shaper_rate_mode_mid"), 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Editions, LV2BlankObjects, testing::ValuesIn(lv2Editions),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// A maximum block length that is missing, 0 or negative still gives an instance that
// plays, and so does one far beyond any host's.

struct Announced
{
    const char* name;
    LV2BareHost::AnnouncedMaxBlockLength maximum;
};

void PrintTo(const Announced& announced, std::ostream* out)
{
    *out << announced.name;
}

const Announced announcedMaxima[] = {
    {"Negative", {-1}},
    {"Zero", {0}},
    {"Missing", {std::nullopt}},
    {"LargestInt", {std::numeric_limits<int32_t>::max()}},
};

class LV2MaxBlockLength : public testing::TestWithParam<std::tuple<LV2Edition, Announced>>
{
};

TEST_P(LV2MaxBlockLength, ThatIsUnusableFallsBackToASaneLength)
{
    const auto& [edition, announced] = GetParam();
    constexpr int runLength = 512;
    LV2BareHost host(edition.library, edition.uri, sampleRate, runLength, announced.maximum);
    ASSERT_EQ(host.error(), "");

    float* const inputs[] = {host.buffer("audio_in_1"), host.buffer("audio_in_2")};
    const float* output = host.buffer("audio_out_1");
    float swingLow = 1.0f, swingHigh = 0.0f;

    // The default synced cycle, two a second, shapes a steady input within a second.
    for (int block = 0; block < 100; ++block)
    {
        std::fill_n(inputs[0], runLength, 1.0f);
        std::fill_n(inputs[1], runLength, 1.0f);
        host.run(runLength);

        for (int i = 0; i < runLength; ++i)
        {
            ASSERT_TRUE(std::isfinite(output[i]));
            swingLow = std::min(swingLow, output[i]);
            swingHigh = std::max(swingHigh, output[i]);
        }
    }

    EXPECT_LT(swingLow, 0.3f);
    EXPECT_GT(swingHigh, 0.9f);
}

INSTANTIATE_TEST_SUITE_P(Editions, LV2MaxBlockLength,
                         testing::Combine(testing::ValuesIn(lv2Editions), testing::ValuesIn(announcedMaxima)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });
} // namespace

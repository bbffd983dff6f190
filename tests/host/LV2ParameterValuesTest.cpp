#include "LV2BareHost.h"
#include "LV2TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A host's generic controls show the values of an LV2 edition's parameters (its
// patch:writable properties) as the plug-in sends them in patch:Set messages on its output
// port: every value in the first block and in the first block after each state restore, and
// the values a host asks for with patch:Get. The bare host gives the output port exactly the
// manifest's minimum size, so every value has to fit into one block's messages.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;
constexpr size_t parameterCount = 332;

using Values = ParameterValues;
using Sent = std::vector<std::pair<std::string, float>>;

/** Every message names a parameter of the processor, at most once, with its value. */
void expectProcessorValuesOnce(const Sent& sent, const Values& expected)
{
    ASSERT_EQ(expected.size(), parameterCount);
    std::map<std::string, int> times;

    for (const auto& [id, value] : sent)
    {
        EXPECT_EQ(++times[id], 1) << id << " was sent more than once";
        const auto found = expected.find(id);

        if (found == expected.end())
            ADD_FAILURE() << "a value for " << id << ", which is no parameter";
        else
            EXPECT_NEAR(value, found->second, 1.0e-6f * std::max(1.0f, std::abs(found->second))) << id;
    }
}

/** A third of the parameters moved off their defaults: a choice to its last point, any
    other parameter to 30 % of its range. */
void moveEveryThirdParameter(LV2BareHost& host, const std::string& pluginUri)
{
    const auto& parameters = host.manifest().parameters();
    ASSERT_EQ(parameters.size(), parameterCount);

    for (size_t index = 0; index < parameters.size(); index += 3)
    {
        const auto& parameter = parameters[index];
        const auto id = parameter.uri.substr(pluginUri.size() + 1);
        const float value = parameter.scalePoints.empty()
                                ? parameter.minimum + 0.3f * (parameter.maximum - parameter.minimum)
                                : parameter.scalePoints.back().value;
        host.setParameter(id, value);
    }
}

class LV2ParameterValues : public testing::TestWithParam<LV2Edition>
{
};

TEST_P(LV2ParameterValues, EveryValueIsSentInTheFirstBlockAndNotAgain)
{
    LV2BareHost host(GetParam().library, GetParam().uri, sampleRate, blockSize);
    ASSERT_EQ(host.error(), "");

    host.run(blockSize);
    const auto first = host.parameterValuesSent();
    EXPECT_EQ(first.size(), parameterCount);
    expectProcessorValuesOnce(first, processorValues(host));

    host.run(blockSize);
    EXPECT_EQ(host.parameterValuesSent().size(), 0u) << "the values went out again without a cause";
}

// A session reopened: a new instance gets the saved state. Its values went out before the
// restore; they must go out again, the unchanged ones too, and again after a restore that
// changes nothing.
TEST_P(LV2ParameterValues, EveryValueIsSentAfterEachStateRestore)
{
    LV2BareHost saved(GetParam().library, GetParam().uri, sampleRate, blockSize);
    ASSERT_EQ(saved.error(), "");
    moveEveryThirdParameter(saved, GetParam().uri);
    saved.run(blockSize);
    const auto state = saved.saveProcessorState();
    ASSERT_TRUE(state.has_value());

    LV2BareHost reopened(GetParam().library, GetParam().uri, sampleRate, blockSize);
    ASSERT_EQ(reopened.error(), "");
    reopened.run(blockSize);
    reopened.run(blockSize);
    const auto defaults = processorValues(reopened);

    for (const auto* restore : {"first", "second, unchanged"})
    {
        SCOPED_TRACE(std::string(restore) + " restore");
        ASSERT_TRUE(reopened.restoreProcessorState(*state));
        reopened.run(blockSize);

        const auto sent = reopened.parameterValuesSent();
        const auto expected = processorValues(reopened);
        EXPECT_EQ(sent.size(), parameterCount);
        expectProcessorValuesOnce(sent, expected);

        size_t restored = 0;
        for (const auto& [id, value] : expected)
            restored += value != defaults.at(id) ? 1 : 0;
        EXPECT_GE(restored, parameterCount / 4) << "the state should have moved a third of the parameters";
    }
}

/** What a host asks for in one block: a parameter's ID, or nothing for every parameter; every
    request names the Mid band's depth, alone or among others. */
struct Request
{
    const char* name;
    std::vector<std::optional<std::string>> parameters;
    size_t answers;
};

void PrintTo(const Request& request, std::ostream* out)
{
    *out << request.name;
}

const Request requests[] = {
    {"OneParameter", {"shaper_depth_mid"}, 1},
    {"EveryParameter", {std::nullopt}, parameterCount},
    {"OneTwiceThenEveryParameter", {"shaper_depth_mid", "shaper_depth_mid", std::nullopt}, parameterCount},
    {"NoSuchParameterThenOne", {"no_such_parameter", "shaper_depth_mid"}, 1},
};

class LV2ParameterRequests : public testing::TestWithParam<std::tuple<LV2Edition, Request>>
{
};

TEST_P(LV2ParameterRequests, AreAnsweredWithTheValuesOncePerParameter)
{
    const auto& [edition, request] = GetParam();
    LV2BareHost host(edition.library, edition.uri, sampleRate, blockSize);
    ASSERT_EQ(host.error(), "");

    host.setParameter("shaper_depth_mid", 0.75f);
    host.run(blockSize);
    host.run(blockSize);
    ASSERT_EQ(host.parameterValuesSent().size(), 0u);

    for (const auto& parameter : request.parameters)
        parameter ? host.requestParameter(*parameter) : host.requestAllParameters();

    host.run(blockSize);
    const auto sent = host.parameterValuesSent();
    EXPECT_EQ(sent.size(), request.answers);
    expectProcessorValuesOnce(sent, processorValues(host));

    // The parameter asked for is among the answers, with the value the host set.
    const auto depth = std::find_if(sent.begin(), sent.end(),
                                    [](const auto& message) { return message.first == "shaper_depth_mid"; });
    ASSERT_NE(depth, sent.end());
    EXPECT_EQ(depth->second, 0.75f);
}

INSTANTIATE_TEST_SUITE_P(Editions, LV2ParameterValues, testing::ValuesIn(lv2Editions),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Editions, LV2ParameterRequests,
                         testing::Combine(testing::ValuesIn(lv2Editions), testing::ValuesIn(requests)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });
} // namespace

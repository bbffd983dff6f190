#include "LV2BareHost.h"
#include "LV2TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <dlfcn.h>

// What hosts do all day: make an instance, change its parameters, and remove it again a
// moment later (a session closed, a plug-in deleted, an insert undone). The plug-in's timers
// and listeners run on its message thread, which the host does not know of; removing an
// instance while one of them runs inside it must not touch freed memory. Run under
// AddressSanitizer, this finds a callback that outlives its instance.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
// A few hundred in every run; TESK_CHURN_REMOVALS asks for more by hand.
int removals()
{
    const auto* asked = std::getenv("TESK_CHURN_REMOVALS");
    return asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 300;
}

constexpr int blocksPerInstance = 40;

class LV2InstanceChurn : public testing::TestWithParam<LV2Edition>
{
};

TEST_P(LV2InstanceChurn, RemovingAnInstanceRightAfterParameterChangesIsSafe)
{
    // Kept open, so that the library stays loaded between the instances, as in a host.
    void* library = dlopen(GetParam().library, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();

    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> pauseMicroseconds(0, 25000);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);

    for (int removal = 0, count = removals(); removal < count; ++removal)
    {
        LV2BareHost host(GetParam().library, GetParam().uri, sampleRate, blockSize);
        ASSERT_EQ(host.error(), "") << "instance " << removal;
        const auto& parameters = host.manifest().parameters();
        const auto prefix = std::string(GetParam().uri).size() + 1;

        for (int block = 0; block < blocksPerInstance; ++block)
        {
            // A sweep over many parameters keeps the message thread busy writing them into
            // the processor's state.
            for (size_t index = static_cast<size_t>(block) % 4; index < parameters.size(); index += 4)
            {
                const auto& parameter = parameters[index];
                host.setParameter(parameter.uri.substr(prefix),
                                  parameter.minimum + unit(random) * (parameter.maximum - parameter.minimum));
            }

            host.run(blockSize);
        }

        std::this_thread::sleep_for(std::chrono::microseconds(pauseMicroseconds(random)));
    }

    dlclose(library);
}

INSTANTIATE_TEST_SUITE_P(Editions, LV2InstanceChurn, testing::ValuesIn(lv2Editions),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace

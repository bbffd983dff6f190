#include "LV2BareHost.h"
#include "LV2BareUi.h"
#include "LV2TestSupport.h"
#include "ThreadsWithDeadline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <dlfcn.h>

// Hosts make and remove instances, and open and close their UIs, on threads of their own,
// and not every host keeps to LV2's rule that no two instantiations or cleanups overlap.
// JUCE and its message thread start with the first instance (or UI) of the binary and stop
// with the last: a start that meets a stop half done leaves a message thread that refuses
// every message, and from then on each instantiate and cleanup waits for ever. Each case
// runs its threads against a deadline; a miss fails the test and ends the run.
namespace
{
using namespace std::chrono_literals;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int rounds = 100;
constexpr int uiOpenings = 20;
constexpr int idlesPerOpening = 15;
// Generous for the sanitizer build; a working run takes a few seconds.
constexpr auto deadline = 180s;

using Instance = std::unique_ptr<LV2BareHost>;
using Tasks = std::vector<std::function<void()>>;

Instance makeInstance(const LV2Edition& edition)
{
    auto instance = std::make_unique<LV2BareHost>(edition.library, edition.uri, sampleRate, blockSize);

    if (!instance->error().empty())
    {
        ADD_FAILURE() << instance->error();
        return nullptr;
    }

    return instance;
}

// A parameter change gives the message thread work inside the instance (the parameter
// state writes it into its tree), so removals meet its callbacks too.
void play(LV2BareHost* instance, int round)
{
    if (instance == nullptr)
        return;

    instance->setParameter("shaper_depth_mid", round % 2 == 0 ? 0.2f : 0.8f);
    instance->run(blockSize);
    instance->run(blockSize);
}

/** Passes instances one at a time from the thread that makes them to the one that removes
    them; no instance stands for the end. */
class HandOver
{
public:
    void give(Instance instance)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return !slot.has_value(); });
        slot = std::move(instance);
        changed.notify_all();
    }

    Instance take()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return slot.has_value(); });
        auto instance = std::move(*slot);
        slot.reset();
        changed.notify_all();
        return instance;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Instance> slot;
};

// The maker instantiates the next instance while the remover cleans up the one before,
// which it does as soon as it has it: the one before is then the last in the process.
Tasks makeOnOneThreadRemoveOnAnother(const LV2Edition& edition)
{
    auto handOver = std::make_shared<HandOver>();

    return {[handOver, edition]
            {
                for (int round = 0; round < rounds; ++round)
                {
                    auto instance = makeInstance(edition);
                    play(instance.get(), round);
                    handOver->give(std::move(instance));
                }

                handOver->give(nullptr);
            },
            [handOver]
            {
                while (auto instance = handOver->take())
                    instance.reset();
            }};
}

Tasks eachThreadMakesAndRemoves(const LV2Edition& edition)
{
    const auto makeAndRemove = [edition]
    {
        for (int round = 0; round < rounds; ++round)
        {
            auto instance = makeInstance(edition);
            play(instance.get(), round);
        }
    };

    return {makeAndRemove, makeAndRemove};
}

// Each round starts with one instance in the process, which one thread removes while the
// other instantiates; then the second one is removed while the first thread makes the
// next round's instance.
Tasks lastInstanceRemovedWhileAnotherIsMade(const LV2Edition& edition)
{
    auto together = std::make_shared<std::barrier<>>(2);

    return {[together, edition]
            {
                for (int round = 0; round < rounds; ++round)
                {
                    auto last = makeInstance(edition);
                    play(last.get(), round);
                    together->arrive_and_wait();
                    last.reset();
                    together->arrive_and_wait();
                }
            },
            [together, edition]
            {
                for (int round = 0; round < rounds; ++round)
                {
                    together->arrive_and_wait();
                    auto next = makeInstance(edition);
                    play(next.get(), round);
                    together->arrive_and_wait();
                }
            }};
}

// The UI thread makes an instance of its own, opens its UI, idles it as a host's UI loop
// does and closes it again; meanwhile another thread makes and removes instances.
Tasks uiOpenedAndClosedWhileInstancesComeAndGo(const LV2Edition& edition)
{
    auto uiDone = std::make_shared<std::atomic<bool>>(false);

    return {[uiDone, edition]
            {
                for (int opening = 0; opening < uiOpenings; ++opening)
                {
                    auto instance = makeInstance(edition);

                    if (instance == nullptr)
                        continue;

                    LV2BareUi ui(*instance);
                    EXPECT_EQ(ui.error(), "");

                    for (int idle = 0; idle < idlesPerOpening; ++idle)
                    {
                        ui.idle();
                        std::this_thread::sleep_for(3ms);
                    }
                }

                *uiDone = true;
            },
            [uiDone, edition]
            {
                for (int round = 0; !*uiDone; ++round)
                {
                    auto instance = makeInstance(edition);
                    play(instance.get(), round);
                }
            }};
}

struct ThreadPattern
{
    const char* name;
    Tasks (*threads)(const LV2Edition&);
    bool showsUi;
};

void PrintTo(const ThreadPattern& pattern, std::ostream* out)
{
    *out << pattern.name;
}

const ThreadPattern patterns[] = {
    {"MadeOnOneThreadRemovedOnAnother", makeOnOneThreadRemoveOnAnother, false},
    {"TwoThreadsEachMakeAndRemove", eachThreadMakesAndRemoves, false},
    {"LastInstanceRemovedWhileAnotherIsMade", lastInstanceRemovedWhileAnotherIsMade, false},
    {"UiOpenedAndClosedWhileInstancesComeAndGo", uiOpenedAndClosedWhileInstancesComeAndGo, true},
};

class LV2InstanceThreads : public testing::TestWithParam<std::tuple<LV2Edition, ThreadPattern>>
{
};

TEST_P(LV2InstanceThreads, NeverWedges)
{
    const auto& [edition, pattern] = GetParam();

    if (pattern.showsUi && !LV2BareUi::displayAvailable())
        GTEST_SKIP()
            << "no X display to open the UI on: run under xvfb-run (CTest's shaper_lv2_ui_tests does)";

    // Kept open, so that the library stays loaded between the instances, as in a host.
    void* library = dlopen(edition.library, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();

    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    runOnThreadsWithin(deadline, std::string(test->test_suite_name()) + "." + test->name(),
                       pattern.threads(edition));

    dlclose(library);
}

INSTANTIATE_TEST_SUITE_P(EditionsAndPatterns, LV2InstanceThreads,
                         testing::Combine(testing::ValuesIn(lv2Editions), testing::ValuesIn(patterns)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });
} // namespace

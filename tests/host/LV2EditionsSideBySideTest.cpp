#include "LV2BareHost.h"
#include "LV2BareUi.h"
#include "LV2TestSupport.h"
#include "LV2Unloading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <dlfcn.h>
#include <unistd.h>

// A host with both editions in one session loads both libraries, and unloads one when its
// last instance goes (lilv closes the library with the instance). Each library must keep
// its own state to itself: an object the two share is left pointing into the unloaded one's
// code, and the next use in the other library, or the process's exit, crashes.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
// A working run takes about a second; a stuck one ends with SIGALRM, a failure.
constexpr unsigned int deadlineSeconds = 120;

void showUiFor(const LV2Edition& edition)
{
    LV2BareHost host(edition.library, edition.uri, sampleRate, blockSize);

    if (!host.error().empty())
        giveUp(host.error());

    LV2BareUi ui(host);

    if (!ui.error().empty())
        giveUp(ui.error());

    for (int idle = 0; idle < 10; ++idle)
    {
        ui.idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// In a process of its own, so that the effect's library is the first one loaded and the
// MIDI edition's is really unloaded at the end.
void showBothThenUnloadOne()
{
    alarm(deadlineSeconds);
    const auto& effect = lv2Editions[0];
    const auto& midi = lv2Editions[1];

    void* effectLibrary = dlopen(effect.library, RTLD_NOW | RTLD_LOCAL);
    void* midiLibrary = dlopen(midi.library, RTLD_NOW | RTLD_LOCAL);

    if (effectLibrary == nullptr || midiLibrary == nullptr)
        giveUp(std::string("dlopen: ") + dlerror());

    // Each UI on a thread that ends before the library is closed: a library whose code left
    // thread-local objects on a thread stays loaded until that thread ends.
    const auto showOnThread = [](const LV2Edition& edition)
    { std::thread(showUiFor, std::cref(edition)).join(); };
    showOnThread(effect);
    showOnThread(midi);
    dlclose(midiLibrary);
    showOnThread(effect);
    dlclose(effectLibrary);
    endPassed();
}

TEST(LV2EditionsSideBySide, OneEditionsUiStillOpensAndTheProcessEndsAfterTheOtherIsUnloaded)
{
    if (!LV2BareUi::displayAvailable())
        GTEST_SKIP()
            << "no X display to open the UIs on: run under xvfb-run (CTest's shaper_lv2_ui_tests does)";

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(showBothThenUnloadOne(), testing::ExitedWithCode(0), "");
}

// Runs blocks of a steady tone through each instance with its UI open, as a host with
// both editions in one session does; no sample may come out other than finite.
void playWithUisOpen(const std::vector<const LV2Edition*>& editions)
{
    std::vector<std::unique_ptr<LV2BareHost>> instances;
    // Declared after the instances, so that each UI goes before its instance.
    std::vector<std::unique_ptr<LV2BareUi>> uis;

    for (const auto* edition : editions)
    {
        instances.push_back(
            std::make_unique<LV2BareHost>(edition->library, edition->uri, sampleRate, blockSize));

        if (!instances.back()->error().empty())
            giveUp(instances.back()->error());

        uis.push_back(std::make_unique<LV2BareUi>(*instances.back()));

        if (!uis.back()->error().empty())
            giveUp(uis.back()->error());
    }

    for (int block = 0; block < 20; ++block)
    {
        for (size_t i = 0; i < instances.size(); ++i)
        {
            auto& host = *instances[i];
            std::fill_n(host.buffer("audio_in_1"), blockSize, 0.5f);
            std::fill_n(host.buffer("audio_in_2"), blockSize, 0.5f);
            host.run(blockSize);
            uis[i]->idle();

            const float* output = host.buffer("audio_out_1");

            if (std::any_of(output, output + blockSize, [](float sample) { return !std::isfinite(sample); }))
                giveUp(std::string(editions[i]->name) + " played a sample that is not finite");
        }
    }
}

void* loadGlobally(const LV2Edition& edition)
{
    void* library = dlopen(edition.library, RTLD_NOW | RTLD_GLOBAL);

    if (library == nullptr)
        giveUp(std::string("dlopen: ") + dlerror());

    return library;
}

void unloadWhole(void* library, const LV2Edition& edition)
{
    dlclose(library);

    if (!libraryUnloadedWithin(edition.library, std::chrono::seconds(10)))
        giveUp(std::string(edition.name) + "'s library stayed loaded after its last dlclose");

    if (libraryMapped(edition.library))
        giveUp(std::string(edition.name) + "'s library is still mapped after its last dlclose");
}

// Some hosts load every plug-in with RTLD_GLOBAL, so that each library's exported symbols
// take the place of the same names in every library loaded after it. A library that binds
// to another one's symbols runs that one's code against its own data, and the dynamic
// loader keeps the other one loaded for as long as it lives. The first library loaded is the
// one the second would bind to: it goes first, while the second still runs. Then all of it once more in the same process, on libraries loaded
// afresh. Each round's instances and UIs live on a thread that ends before the libraries
// are closed, as in the case above.
void playBothLoadedGloballyThenUnloadEachTwice()
{
    alarm(deadlineSeconds);
    const auto& effect = lv2Editions[0];
    const auto& midi = lv2Editions[1];

    for (int round = 0; round < 2; ++round)
    {
        void* effectLibrary = loadGlobally(effect);
        void* midiLibrary = loadGlobally(midi);
        std::thread(playWithUisOpen, std::vector<const LV2Edition*>{&effect, &midi}).join();
        unloadWhole(effectLibrary, effect);
        std::thread(playWithUisOpen, std::vector<const LV2Edition*>{&midi}).join();
        unloadWhole(midiLibrary, midi);
    }

    endPassed();
}

TEST(LV2EditionsSideBySide, BothLoadedGloballyPlayWithTheirUisOpenUnloadWholeAndLoadAgain)
{
    if (!LV2BareUi::displayAvailable())
        GTEST_SKIP()
            << "no X display to open the UIs on: run under xvfb-run (CTest's shaper_lv2_ui_tests does)";

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(playBothLoadedGloballyThenUnloadEachTwice(), testing::ExitedWithCode(0), "");
}

// Many hosts open editors on their main thread, which lives as long as the host. Whatever the
// UI leaves on that thread must not keep the library in memory once its last instance is
// removed: a library the loader keeps never starts with fresh statics again.
void showEachOnThisThreadThenUnloadBoth()
{
    alarm(deadlineSeconds);
    const auto& effect = lv2Editions[0];
    const auto& midi = lv2Editions[1];

    void* effectLibrary = dlopen(effect.library, RTLD_NOW | RTLD_LOCAL);
    void* midiLibrary = dlopen(midi.library, RTLD_NOW | RTLD_LOCAL);

    if (effectLibrary == nullptr || midiLibrary == nullptr)
        giveUp(std::string("dlopen: ") + dlerror());

    showUiFor(effect);
    showUiFor(midi);
    unloadWhole(midiLibrary, midi);
    unloadWhole(effectLibrary, effect);
    endPassed();
}

TEST(LV2EditionsSideBySide, EachUnloadsAfterItsUiOpenedAndClosedOnTheHostsLastingThread)
{
    if (!LV2BareUi::displayAvailable())
        GTEST_SKIP()
            << "no X display to open the UIs on: run under xvfb-run (CTest's shaper_lv2_ui_tests does)";

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(showEachOnThisThreadThenUnloadBoth(), testing::ExitedWithCode(0), "");
}
} // namespace

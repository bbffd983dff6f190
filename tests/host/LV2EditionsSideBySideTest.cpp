#include "LV2BareHost.h"
#include "LV2BareUi.h"
#include "LV2TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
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

// The test reads the reason from the process's error output.
[[noreturn]] void giveUp(const std::string& why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    std::_Exit(EXIT_FAILURE);
}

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

    // The test main's private HOME of this process, which it would remove on its way out.
    std::error_code ignored;
    std::filesystem::remove_all(std::getenv("HOME"), ignored);
    std::exit(0);
}

TEST(LV2EditionsSideBySide, OneEditionsUiStillOpensAndTheProcessEndsAfterTheOtherIsUnloaded)
{
    if (!LV2BareUi::displayAvailable())
        GTEST_SKIP()
            << "no X display to open the UIs on: run under xvfb-run (CTest's shaper_lv2_ui_tests does)";

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(showBothThenUnloadOne(), testing::ExitedWithCode(0), "");
}
} // namespace

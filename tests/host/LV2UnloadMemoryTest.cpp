#include "LV2BareUi.h"
#include "LV2Editions.h"
#include "LV2LoadCycle.h"
#include "LV2Unloading.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <dlfcn.h>
#include <unistd.h>

// A host that has no fontconfig of its own (a console or batch host, a test runner) gets the
// one the plug-in's binary needs, and FreeType with it, when it loads the binary. Once the
// binary really unloads, they could go with it, and with them whatever fontconfig had built
// and never freed: its configuration and its cache, read afresh at the next load, lost at each
// unload, about 490 kB a session. A host that keeps fontconfig loaded itself must see memory
// as flat, and neither may keep the plug-in's own binary in memory.
namespace
{
struct FontconfigInHost
{
    const char* name;
    bool loaded;
};

void PrintTo(const FontconfigInHost& host, std::ostream* out)
{
    *out << host.name;
}

const FontconfigInHost hostKinds[] = {
    {"HostWithoutFontconfig", false},
    {"HostUsingFontconfig", true},
};

constexpr const char* fontconfig = "libfontconfig.so.1";
// The first sessions load what stays for the process's life (fontconfig's cache, X's
// connection state, the malloc arenas of threads); the later ones must cost nothing.
constexpr int warmUpCycles = 4;
constexpr int measuredCycles = 16;
// Where fontconfig went with the binary, each session left about 490 kB in the process: these
// 16 left 7.7 to 8.6 MB. A quarter of that leaves room for the allocator's own ups and downs.
constexpr std::size_t allowedGrowth = measuredCycles * 490 * 1024 / 4;
constexpr unsigned int deadlineSeconds = 300;

void useFontconfigAsTheHost()
{
    void* library = dlopen(fontconfig, RTLD_NOW | RTLD_GLOBAL);
    auto* initialise = library != nullptr ? reinterpret_cast<int (*)()>(dlsym(library, "FcInit")) : nullptr;

    if (initialise == nullptr || initialise() == 0)
        giveUp(std::string("the host could not start fontconfig: ") + (library == nullptr ? dlerror() : ""));
}

void runCycles(const LV2Edition& edition, int cycles)
{
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        const auto result = loadShowAndUnload(edition.library, edition.uri);

        if (!result.error.empty() || !result.stayed.empty())
            giveUp("session " + std::to_string(cycle) + ": " + result.error + result.stayed);
    }
}

void cycleAndMeasure(const LV2Edition& edition, const FontconfigInHost& host)
{
    alarm(deadlineSeconds);

    if (libraryLoaded(fontconfig))
        giveUp("the test's process has fontconfig loaded before the first session");

    if (host.loaded)
        useFontconfigAsTheHost();

    runCycles(edition, warmUpCycles);
    const auto before = residentBytes();
    runCycles(edition, measuredCycles);
    const auto after = residentBytes();

    if (after > before + allowedGrowth)
        giveUp("resident memory grew by " + std::to_string((after - before) / 1024) + " kB over " +
               std::to_string(measuredCycles) + " sessions, more than " +
               std::to_string(allowedGrowth / 1024) + " kB");

    endPassed();
}

class LV2UnloadMemory : public testing::TestWithParam<std::tuple<LV2Edition, FontconfigInHost>>
{
};

TEST_P(LV2UnloadMemory, SessionsWithTheUiCostNoMemoryOnceTheFirstAreOver)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's quarantine keeps freed memory resident on purpose, so resident "
                    "memory grows with every session; the Release build measures it";
#endif
    if (!LV2BareUi::displayAvailable())
        GTEST_SKIP()
            << "no X display to open the UIs on: run under xvfb-run (CTest's shaper_lv2_ui_tests does)";

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(cycleAndMeasure(std::get<0>(GetParam()), std::get<1>(GetParam())), testing::ExitedWithCode(0),
                "");
}

INSTANTIATE_TEST_SUITE_P(Editions, LV2UnloadMemory,
                         testing::Combine(testing::ValuesIn(lv2Editions), testing::ValuesIn(hostKinds)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });
} // namespace

// Sessions of a host with the plug-in, from loading its library to unloading it, each with
// the UI opened on the host's thread, in the tests' bare LV2 host, which loads no fontconfig
// of its own. Prints the process's resident memory after each 50 sessions and the median
// time the UI took to open over them. Any LV2 build of an edition can be measured:
//
//     xvfb-run -a build/bench/lv2_unload_bench [library uri [sessions]]
//
// HOME points at a temporary folder for the run, so the user's settings stay untouched.

#include "LV2LoadCycle.h"
#include "WindowManagerAtoms.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
constexpr int sessionsPerLine = 50;

double medianMs(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

bool privateHome(std::string& folder)
{
    folder = (std::filesystem::temp_directory_path() / "tesk-bench-home-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr)
        return false;
    setenv("HOME", folder.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    return true;
}

int measure(const char* library, const char* uri, int sessions)
{
    std::printf("sessions  resident MB  median UI open ms (last %d)\n", sessionsPerLine);
    std::printf("%8d  %11.1f\n", 0, static_cast<double>(residentBytes()) / 1e6);
    std::vector<double> openMs;
    int stayed = 0;

    for (int session = 1; session <= sessions; ++session)
    {
        const auto cycle = loadShowAndUnload(
            library, uri, stayed > 0 ? std::chrono::milliseconds(0) : std::chrono::seconds(10));

        if (!cycle.error.empty())
        {
            std::fprintf(stderr, "session %d: %s\n", session, cycle.error.c_str());
            return 1;
        }

        // A build that never unloads is measured all the same, for comparison, without
        // waiting for it to leave once it has stayed.
        stayed += cycle.stayed.empty() ? 0 : 1;
        openMs.push_back(cycle.uiOpen.count() * 1000.0);

        if (session % sessionsPerLine == 0)
        {
            std::printf("%8d  %11.1f  %6.0f\n", session, static_cast<double>(residentBytes()) / 1e6,
                        medianMs(openMs));
            std::fflush(stdout);
            openMs.clear();
        }
    }

    if (stayed > 0)
        std::printf("the library stayed in memory after %d of %d sessions\n", stayed, sessions);

    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const char* library = argc > 2 ? argv[1] : TESK_LV2_EFFECT_LIBRARY;
    const char* uri = argc > 2 ? argv[2] : TESK_LV2_EFFECT_URI;
    const int sessions = argc > 3 ? std::max(1, std::atoi(argv[3])) : 300;

    std::string home;
    if (!privateHome(home) || !tesk::uitest::createWindowManagerAtoms())
    {
        std::fprintf(stderr, "needs an X display (xvfb-run -a) and a temporary folder\n");
        return 1;
    }

    const int result = measure(library, uri, sessions);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}

/*
 * Runs one host session with the plug-in and reports how it ended. loadShowAndUnload holds its own
 * dlopen handle while runSession makes an instance and showUi opens, times and turns its UI. Once
 * both are destroyed, it closes the handle and checks whether the library has left the process's
 * memory. residentBytes reads the process's resident memory from /proc.
 */
#include "LV2LoadCycle.h"

#include "LV2BareHost.h"
#include "LV2BareUi.h"
#include "LV2Unloading.h"

#include <fstream>
#include <thread>
#include <dlfcn.h>
#include <unistd.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

std::string showUi(LV2BareHost& host, LV2LoadCycle& cycle)
{
    const auto start = std::chrono::steady_clock::now();
    LV2BareUi ui(host);

    if (!ui.error().empty())
        return ui.error();

    ui.idle();
    cycle.uiOpen = std::chrono::steady_clock::now() - start;

    for (int turn = 0; turn < 10; ++turn)
    {
        host.run(blockSize);
        ui.idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    return {};
}

std::string runSession(const char* library, const char* uri, LV2LoadCycle& cycle)
{
    LV2BareHost host(library, uri, sampleRate, blockSize);

    if (!host.error().empty())
        return host.error();

    return showUi(host, cycle);
}
} // namespace

LV2LoadCycle loadShowAndUnload(const char* library, const char* uri, std::chrono::milliseconds unloadWait)
{
    LV2LoadCycle cycle;
    // Held across the session as a host holds the library of a plug-in it shows, and closed
    // last, so that the library goes when the cycle ends.
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        cycle.error = std::string("dlopen: ") + dlerror();
        return cycle;
    }

    // runSession destroys the host and the UI before it returns, so the library is closed only
    // after both are gone.
    cycle.error = runSession(library, uri, cycle);
    dlclose(handle);

    if (!libraryUnloadedWithin(library, unloadWait))
        cycle.stayed = "the library stayed loaded after its last dlclose";
    else if (libraryMapped(library))
        cycle.stayed = "the library is still mapped after its last dlclose";

    return cycle;
}

std::size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t total = 0;
    std::size_t resident = 0;
    statm >> total >> resident;
    // statm counts in pages, so 1000 resident pages of 4096 bytes give 4096000 bytes; a failed
    // read leaves resident at 0 and so returns 0.
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

#pragma once

// What the tests that load and unload the built libraries share. Each runs in a child
// process of its own (a death test), so that what it loads and unloads is not already
// loaded, and ends that process itself.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <dlfcn.h>

/** Ends the child process as failed; the test reads the reason from its error output. */
[[noreturn]] inline void giveUp(const std::string& why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    std::_Exit(EXIT_FAILURE);
}

/** Ends the child process as passed, removing the private HOME that the tests' main made for
    it and would have removed on its way out. */
[[noreturn]] inline void endPassed()
{
    std::error_code ignored;
    std::filesystem::remove_all(std::getenv("HOME"), ignored);
    std::exit(0);
}

/** True while the library is in the process's memory. */
inline bool libraryLoaded(const char* library)
{
    void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);

    if (handle != nullptr)
        dlclose(handle);

    return handle != nullptr;
}

/** Waits until the library has left the process's memory. A library closed while one of its
    threads still had its code to run stays until that thread has ended, and goes at the next
    dlclose in the process (libraryLoaded's own, here). */
inline bool libraryUnloadedWithin(const char* library, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;

    while (libraryLoaded(library))
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    return true;
}

/** True while any part of the library's file is mapped into the process, whatever the
    loader's own bookkeeping says. */
inline bool libraryMapped(const char* library)
{
    std::error_code error;
    const auto path = std::filesystem::canonical(library, error).string();
    std::ifstream maps("/proc/self/maps");
    std::string line;

    while (std::getline(maps, line))
        if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0)
            return true;

    return false;
}

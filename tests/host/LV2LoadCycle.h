#pragma once

#include <chrono>
#include <cstddef>
#include <string>

/** One session of a host with the plug-in, from loading its library to unloading it: the
    library is opened, an instance made and its UI opened on the calling thread and turned a
    few times, then both removed and the library closed. The calling thread must be able to
    show a UI (an X display). */
struct LV2LoadCycle
{
    /** Empty when the cycle ran. */
    std::string error;
    /** Why the library was still in the process's memory at the cycle's end; empty when it
        had left. */
    std::string stayed;
    /** From the UI's instantiation until its first turn of the UI loop has returned. */
    std::chrono::duration<double> uiOpen{};
};

/** `unloadWait`: how long the library may take to leave after its last dlclose (a thread of
    its own may still be ending). */
LV2LoadCycle loadShowAndUnload(const char* library, const char* uri,
                               std::chrono::milliseconds unloadWait = std::chrono::seconds(10));

/** The process's resident memory. */
std::size_t residentBytes();

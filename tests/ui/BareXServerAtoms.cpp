// JUCE 7.0.5 looks up the atoms of the window-manager protocol only if they exist, and
// then sets the WM_PROTOCOLS property of every window it creates with whatever it found.
// On a bare X server (the tests' Xvfb, no window manager) nobody has made them yet, so the
// first window dies with BadAtom. They are made here, before main() starts JUCE, through
// libX11 loaded the way JUCE loads it. The connection stays open for the whole run: an X
// server with no clients left resets and forgets its atoms.

#include <dlfcn.h>

#include <initializer_list>

namespace
{
struct XDisplay;
using OpenDisplay = XDisplay* (*)(const char*);
using InternAtom = unsigned long (*)(XDisplay*, const char*, int);
using Flush = int (*)(XDisplay*);

bool internWindowManagerAtoms()
{
    void* library = dlopen("libX11.so.6", RTLD_NOW);
    if (library == nullptr)
        return false;

    const auto open = reinterpret_cast<OpenDisplay>(dlsym(library, "XOpenDisplay"));
    const auto intern = reinterpret_cast<InternAtom>(dlsym(library, "XInternAtom"));
    const auto flush = reinterpret_cast<Flush>(dlsym(library, "XFlush"));
    XDisplay* display = open != nullptr && intern != nullptr && flush != nullptr ? open(nullptr) : nullptr;

    if (display == nullptr)
        return false;

    for (const char* name :
         {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE"})
        intern(display, name, 0);

    flush(display);
    return true;
}

[[maybe_unused]] const bool atomsMade = internWindowManagerAtoms();
} // namespace

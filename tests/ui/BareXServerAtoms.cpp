// JUCE 7.0.5 looks up the atoms of the window-manager protocol only if they exist, and
// then sets the WM_PROTOCOLS property of every window it creates with whatever it found.
// On a bare X server (the tests' Xvfb, no window manager) nobody has made them yet, so the
// first window dies with BadAtom. They are made here, before main() starts JUCE, through
// libX11 loaded the way JUCE loads it. The connection stays open until the program ends:
// an X server with no clients left resets and forgets its atoms.

#include <dlfcn.h>

#include <initializer_list>

namespace
{
struct XDisplay;
using OpenDisplay = XDisplay* (*)(const char*);
using InternAtom = unsigned long (*)(XDisplay*, const char*, int);
using DisplayCall = int (*)(XDisplay*);

class WindowManagerAtoms
{
public:
    WindowManagerAtoms()
    {
        library = dlopen("libX11.so.6", RTLD_NOW);
        if (library == nullptr)
            return;

        const auto open = reinterpret_cast<OpenDisplay>(dlsym(library, "XOpenDisplay"));
        const auto intern = reinterpret_cast<InternAtom>(dlsym(library, "XInternAtom"));
        const auto flush = reinterpret_cast<DisplayCall>(dlsym(library, "XFlush"));
        close = reinterpret_cast<DisplayCall>(dlsym(library, "XCloseDisplay"));

        if (open == nullptr || intern == nullptr || flush == nullptr || close == nullptr)
            return;

        display = open(nullptr);
        if (display == nullptr)
            return;

        for (const char* name :
             {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE"})
            intern(display, name, 0);

        flush(display);
    }

    ~WindowManagerAtoms()
    {
        if (display != nullptr)
            close(display);

        if (library != nullptr)
            dlclose(library);
    }

    WindowManagerAtoms(const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator=(const WindowManagerAtoms&) = delete;

private:
    void* library = nullptr;
    DisplayCall close = nullptr;
    XDisplay* display = nullptr;
};

const WindowManagerAtoms atoms;
} // namespace

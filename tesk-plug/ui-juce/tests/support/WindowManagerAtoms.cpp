// Kept apart from JUCE's headers: Xlib's macros (KeyPress, Bool, ...) clash with JUCE's names.
#include "WindowManagerAtoms.h"

#include <X11/Xlib.h>

#include <initializer_list>

namespace tesk::uitest
{
bool createWindowManagerAtoms()
{
    // The connection stays open, so the server keeps the atoms even if every other client
    // goes and it resets.
    static Display* const display = []
    {
        auto* opened = XOpenDisplay(nullptr);

        if (opened != nullptr)
        {
            for (const char* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                     "WM_CHANGE_STATE", "WM_STATE"})
                XInternAtom(opened, name, False);

            XSync(opened, False);
        }

        return opened;
    }();

    return display != nullptr;
}
} // namespace tesk::uitest

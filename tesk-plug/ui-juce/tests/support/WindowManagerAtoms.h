#pragma once

namespace tesk::uitest
{
/** Creates on the X display the window-manager atoms (WM_PROTOCOLS, WM_STATE, ...) that
    JUCE's X11 windows look up without creating. On a bare Xvfb server that no window
    manager has run on they do not exist, and JUCE's first window then fails with an X
    error. JUCE reads them once, when it first opens the display, so this runs before
    JUCE's GUI is initialised. False when there is no display. */
bool createWindowManagerAtoms();
} // namespace tesk::uitest

#pragma once

#include <cstdint>
#include <vector>

/** What the X server shows in an area of the screen, read back with XGetImage: the way to
    see a plug-in's editor that lives in the plug-in binary's own copy of JUCE, in its own
    X window embedded into the host's. */
struct ScreenPixels
{
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb; ///< row by row, opaque
};

/** Empty when there is no display or the area lies off the screen. */
ScreenPixels captureScreen(int x, int y, int width, int height);

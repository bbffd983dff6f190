// Kept apart from JUCE's headers: Xlib's macros (KeyPress, Bool, ...) clash with JUCE's names.
#include "ScreenCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// No display gives an empty result, width and height 0, which callers read as a capture that
// failed.
ScreenPixels captureScreen(int x, int y, int width, int height)
{
    ScreenPixels pixels;
    auto* display = XOpenDisplay(nullptr);

    if (display == nullptr)
        return pixels;

    XSync(display, False);
    auto* image = XGetImage(display, DefaultRootWindow(display), x, y, (unsigned int)width, (unsigned int)height,
                            AllPlanes, ZPixmap);

    // XGetImage returns null for an area that does not fit on the root window; the result then
    // stays empty, and the display is still closed below.
    if (image != nullptr)
    {
        pixels.width = width;
        pixels.height = height;
        pixels.argb.reserve((size_t)width * (size_t)height);

        // Only the low 24 bits of each pixel are kept and the alpha byte is forced to 0xff, so
        // every pixel is opaque: 0x00336699 becomes 0xff336699.
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels.argb.push_back(0xff000000u | (std::uint32_t)(XGetPixel(image, column, row) & 0xffffffu));

        XDestroyImage(image);
    }

    XCloseDisplay(display);
    return pixels;
}

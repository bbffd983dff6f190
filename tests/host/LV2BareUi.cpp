/*
 * Opens an X display and a window of its own, loads the library, finds the UI descriptor named by
 * the plug-in's URI plus ":UI", and instantiates it inside that window. The constructor runs these
 * steps in that order and stops at the first failure, leaving its reason in failure. The
 * destructor undoes whatever was done, in reverse order.
 */
#include "LV2BareUi.h"
#include "LV2Descriptors.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>

#include <vector>
#include <dlfcn.h>

namespace
{
constexpr unsigned int windowWidth = 1020;
constexpr unsigned int windowHeight = 662;

Display* openDisplay()
{
    // Xlib is thread-safe only once this ran, and the plug-in uses X on other threads.
    XInitThreads();
    return XOpenDisplay(nullptr);
}
} // namespace

LV2BareUi::LV2BareUi(LV2BareHost& host)
{
    // The window has to exist before instantiate(), which hands it to the UI as ui:parent.
    if (!openParentWindow())
        return;

    if (!findDescriptor(host.libraryPath(), host.uri() + ":UI"))
        return;

    instantiate(host);
}

LV2BareUi::~LV2BareUi()
{
    // The UI is cleaned up before dlclose, since its code lives in the library. The window is
    // destroyed before its display is closed.
    if (handle != nullptr)
        descriptor->cleanup(handle);

    if (libraryHandle != nullptr)
        dlclose(libraryHandle);

    if (auto* x = static_cast<Display*>(display))
    {
        if (parentWindow != 0)
            XDestroyWindow(x, parentWindow);

        XCloseDisplay(x);
    }
}

bool LV2BareUi::displayAvailable()
{
    // A throwaway connection, opened only to see whether one can be opened.
    auto* x = openDisplay();

    if (x == nullptr)
        return false;

    XCloseDisplay(x);
    return true;
}

void LV2BareUi::idle()
{
    if (handle != nullptr && idleInterface != nullptr)
        idleInterface->idle(handle);
}

bool LV2BareUi::openParentWindow()
{
    auto* x = openDisplay();

    if (x == nullptr)
    {
        failure = "no X display to show the UI on";
        return false;
    }

    display = x;
    parentWindow = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, windowWidth, windowHeight, 0, 0, 0);
    // The window is mapped and flushed so the server knows it before the UI embeds itself in it.
    XMapWindow(x, parentWindow);
    XFlush(x);
    return true;
}

bool LV2BareUi::findDescriptor(const std::string& library, const std::string& uiUri)
{
    libraryHandle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (libraryHandle == nullptr)
    {
        failure = std::string("dlopen: ") + dlerror();
        return false;
    }

    descriptor = findLV2Descriptor<LV2UI_Descriptor>(libraryHandle, "lv2ui_descriptor", uiUri, failure);

    if (descriptor == nullptr)
        return false;

    // When extension_data is null, idleInterface stays null and the check below fails.
    if (descriptor->extension_data != nullptr)
        idleInterface =
            static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));

    if (idleInterface == nullptr)
    {
        failure = "the UI has no idle interface";
        return false;
    }

    return true;
}

void LV2BareUi::instantiate(LV2BareHost& host)
{
    const LV2_Feature uridMap{LV2_URID__map, host.uridMap()};
    const LV2_Feature instanceAccess{LV2_INSTANCE_ACCESS_URI, host.instanceHandle()};
    const LV2_Feature parent{LV2_UI__parent, reinterpret_cast<void*>(parentWindow)};
    // Null data: this feature only says that the host will call idle().
    const LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
    // The null entry ends the feature array. These features live on the stack for the duration of
    // the instantiate call.
    const std::vector<const LV2_Feature*> features{&uridMap, &instanceAccess, &parent, &idleFeature, nullptr};

    const auto bundlePath = host.bundlePath();
    handle = descriptor->instantiate(descriptor, host.uri().c_str(), bundlePath.c_str(), writeCallback, this,
                                     &widget, features.data());

    if (handle == nullptr)
        failure = "the UI's instantiate returned no UI";
}

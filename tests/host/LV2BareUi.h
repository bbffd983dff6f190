#pragma once

#include "LV2BareHost.h"

#include <lv2/ui/ui.h>

#include <string>

/** The plug-in's own UI for an instance of the bare host, embedded as a host embeds it: the
    library's lv2ui_descriptor is instantiated with instance access, the URID map and an X
    window of this host's own as ui:parent, and driven through ui:idleInterface. Made, idled
    and removed on one thread, the host's UI thread; the instance must outlive it. On an X
    server without a window manager, JUCE needs the manager's atoms to exist already (the
    tests' main makes them). */
class LV2BareUi
{
public:
    explicit LV2BareUi(LV2BareHost& host);
    ~LV2BareUi();

    LV2BareUi(const LV2BareUi&) = delete;
    LV2BareUi& operator=(const LV2BareUi&) = delete;

    /** Empty when the UI is open. */
    const std::string& error() const { return failure; }

    /** One turn of the host's UI loop: the UI handles what it has pending. */
    void idle();

    /** True when an X display can be opened here; without one no UI can be shown. */
    static bool displayAvailable();

private:
    bool openParentWindow();
    bool findDescriptor(const std::string& library, const std::string& uiUri);
    void instantiate(LV2BareHost& host);

    static void writeCallback(LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}

    std::string failure;
    void* display = nullptr; // Display*, kept out of this header with Xlib's macros
    unsigned long parentWindow = 0;
    void* libraryHandle = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
};

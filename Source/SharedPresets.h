#pragma once

#include <juce_core/juce_core.h>
#include <tesk_ui_presets/tesk_ui_presets.h>

#include <preset_library.h>

namespace shaper
{
/** Process-wide holder of the preset library, shared by every instance of this
    binary through juce::SharedResourcePointer. Constructing it only configures the
    library: hosts and the LV2 manifest step create instances just to look at them,
    so the first editor opens and scans the library, not this. */
struct SharedPresets
{
    /** When set, the library's index and folders live here instead of the product folder. */
    static inline juce::File presetRootOverride;

    static juce::File rootDir();

    SharedPresets();

    /** The first editor's step: opens the library once per process and asks for a
        scan when that worked; later calls do nothing. */
    void openLibraryOnce();

    /** The folder that holds the index and the preset folders, chosen once. */
    const juce::File root;
    tesk::ui::presets::JuceFileSystem fileSystem;
    tesk::db::PresetLibrary library;
    bool libraryOpenAttempted = false;
    bool libraryOpenFailed = false;

    JUCE_DECLARE_NON_COPYABLE(SharedPresets)
};
} // namespace shaper

#pragma once

#include <preset_library.h>

#include <string>
#include <vector>

namespace tesk::ui::presets
{

/** A product's preset library under root: the index "tesk.db", user presets
    in "presets" and factory presets in "presets/Factory". An empty extension
    list keeps the library's default. */
tesk::db::PresetLibraryConfig productConfig(std::string product,
                                            std::string version,
                                            const juce::File& root,
                                            std::vector<std::string> extensions);

} // namespace tesk::ui::presets

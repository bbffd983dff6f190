#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tesk::ui::icons
{
/** A drawable of `svg` (UTF-8 SVG text) whose every "currentColor" (case-sensitive) is
    replaced by the ink as "#RRGGBB"; the ink's alpha is not applied. Null when JUCE
    cannot parse the text. Callers remake the drawable when the ink changes. */
std::unique_ptr<juce::Drawable> make(const char* svg, juce::Colour ink);
} // namespace tesk::ui::icons

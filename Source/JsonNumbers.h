#pragma once

#include <juce_core/juce_core.h>

namespace shaper::json
{
/** A JSON number as an int, limited to int's range (NaN gives 0). juce::var's own
    double-to-int cast is undefined outside that range, and our files may hold anything. */
int toInt(const juce::var& value);
} // namespace shaper::json

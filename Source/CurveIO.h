#pragma once

#include "dsp/ShaperCurve.h"

#include <juce_core/juce_core.h>

#include <vector>

/** Curve files: one band's breakpoints and a name as JSON of type "tkshaper.curve",
    kept by default in the product folder's "curves" folder. Failures come back as
    English texts for the editor to show. Message thread only. */
namespace shaper::CurveIO
{
inline constexpr const char* kTypeTag = "tkshaper.curve";
inline constexpr int kMaxPoints = 32;

struct LoadResult
{
    bool success = false;
    juce::String error;
    juce::String name;
    std::vector<shapes::Point> points; // 1 to kMaxPoints, sorted by x
};

/** The curve folder; created on the way when it is missing. */
juce::File curvesDirectory();

/** The name made usable as a file's base name: white space collapsed, invisible and
    control characters and the characters \ / : * ? < > | " removed. */
juce::String sanitizeBaseName(const juce::String& name);

/** Writes the points as given; on failure returns false with error set. */
bool save(const std::vector<shapes::Point>& points, const juce::String& name, const juce::File& file,
          juce::String& error);

LoadResult load(const juce::File& file);
} // namespace shaper::CurveIO

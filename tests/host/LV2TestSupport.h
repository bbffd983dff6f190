#pragma once

// What the bare-host tests share: the two built editions, and the processor itself as the
// reference that an LV2 edition's output is compared with.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

struct LV2Edition
{
    const char* name;
    const char* library;
    const char* uri;
};

inline void PrintTo(const LV2Edition& edition, std::ostream* out)
{
    *out << edition.name;
}

inline const LV2Edition lv2Editions[] = {
    {"Effect", TESK_LV2_EFFECT_LIBRARY, TESK_LV2_EFFECT_URI},
    {"Midi", TESK_LV2_MIDI_LIBRARY, TESK_LV2_MIDI_URI},
};

/** Sets a parameter of the reference processor to a value in its own range, as a host does. */
inline void setPlainValue(TeskShaperProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.apvts.getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

/** The largest difference between two runs of samples; infinite when either is not finite. */
inline float largestDifference(const float* a, const float* b, int numSamples)
{
    float largest = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        if (! std::isfinite(a[i]) || ! std::isfinite(b[i]))
            return INFINITY;

        largest = std::max(largest, std::abs(a[i] - b[i]));
    }

    return largest;
}

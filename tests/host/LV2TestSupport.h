#pragma once

// What the bare-host tests share: the two built editions, and the processor itself as the
// reference that an LV2 edition's output is compared with.

#include "LV2BareHost.h"
#include "LV2Editions.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <string>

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

using ParameterValues = std::map<std::string, float>;

/** Each parameter's value in its own range as the plug-in's processor holds it: the
    plug-in's saved state, loaded into a processor of the same code. */
inline ParameterValues processorValues(LV2BareHost& host)
{
    const auto state = host.saveProcessorState();

    if (!state)
    {
        ADD_FAILURE() << "the plug-in saved no state";
        return {};
    }

    TeskShaperProcessor::loadUserDefaultState = false;
    TeskShaperProcessor processor;
    processor.setStateInformation(state->getData(), static_cast<int>(state->getSize()));
    ParameterValues values;

    for (auto* parameter : processor.getParameters())
        if (const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            values[ranged->getParameterID().toStdString()] = ranged->convertFrom0to1(ranged->getValue());

    return values;
}

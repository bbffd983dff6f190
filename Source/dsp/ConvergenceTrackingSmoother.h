#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <limits>

/** A linear ramp toward the latest requested target that stops doing work once it has
    arrived. Its ramp behaves exactly like juce::SmoothedValue with linear smoothing; on
    top of that it remembers the last target asked for and the last value given, so an
    unchanged, reached target costs one comparison per sample. */
template <typename FloatType>
class ConvergenceTrackingSmoother
{
public:
    /** Ramp length in samples for every later change of target. */
    void setRampLength(int numSamples) noexcept
    {
        rampLength = numSamples;
    }

    /** Jumps to a value with no ramp; it counts as reached. */
    void jumpTo(FloatType value) noexcept
    {
        current = rampTarget = value;
        countdown = 0;
        lastOutput = lastRequestedTarget = value;
        converging = false;
    }

    FloatType getNextValue(FloatType target) noexcept
    {
        if (target == lastRequestedTarget)
        {
            if (!converging)
                return lastOutput;
        }
        else
        {
            startRampTo(target);
        }

        const FloatType value = step();
        lastOutput = value;

        if (std::abs(value - target) < static_cast<FloatType>(1e-6))
            converging = false;

        return value;
    }

    /** The next `count` values toward a target; once they have arrived, the rest are
        filled in without stepping. True when all of them are the value that had already
        arrived. */
    bool getNextValues(FloatType target, FloatType* values, int count) noexcept
    {
        int i = 0;

        for (; i < count && (converging || target != lastRequestedTarget); ++i)
            values[i] = getNextValue(target);

        std::fill(values + i, values + count, lastOutput);
        return i == 0;
    }

    FloatType getCurrentValue() const noexcept { return current; }
    bool isConverging() const noexcept { return converging; }

private:
    void startRampTo(FloatType target) noexcept
    {
        if (!juce::approximatelyEqual(target, rampTarget))
        {
            if (rampLength <= 0)
            {
                current = rampTarget = target;
                countdown = 0;
            }
            else
            {
                rampTarget = target;
                countdown = rampLength;
                increment = (rampTarget - current) / static_cast<FloatType>(rampLength);
            }
        }

        lastRequestedTarget = target;
        converging = true;
    }

    FloatType step() noexcept
    {
        if (countdown == 0)
            return rampTarget;

        --countdown;

        if (countdown == 0)
            current = rampTarget;
        else
            current += increment;

        return current;
    }

    FloatType current = 0;
    FloatType rampTarget = 0;
    int countdown = 0;
    FloatType increment = 0;
    int rampLength = 0;
    FloatType lastOutput = 0;
    FloatType lastRequestedTarget = std::numeric_limits<FloatType>::quiet_NaN();
    bool converging = true;
};

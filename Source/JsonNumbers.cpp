#include "JsonNumbers.h"

#include <cmath>
#include <limits>

int shaper::json::toInt(const juce::var& value)
{
    constexpr auto lowest = std::numeric_limits<int>::min();
    constexpr auto highest = std::numeric_limits<int>::max();

    // The JSON parser keeps integers that do not fit an int as int64, and juce::var
    // would cut those down to their low 32 bits.
    if (value.isInt64())
        return static_cast<int>(juce::jlimit<juce::int64>(lowest, highest, static_cast<juce::int64>(value)));

    if (!value.isDouble())
        return static_cast<int>(value);

    const double number = static_cast<double>(value);

    if (std::isnan(number))
        return 0;

    return static_cast<int>(juce::jlimit(static_cast<double>(lowest), static_cast<double>(highest), number));
}

#include "JsonNumbers.h"

#include <cmath>
#include <limits>

int shaper::json::toInt(const juce::var& value)
{
    if (!value.isDouble())
        return static_cast<int>(value);

    const double number = static_cast<double>(value);

    if (std::isnan(number))
        return 0;

    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    return static_cast<int>(juce::jlimit(lowest, highest, number));
}

// Any bytes as a settings or curve file: refused, or read and written again. What JUCE
// writes of an accepted file must be accepted again. (Not always to the same text: JUCE's
// writer does not keep every double exactly.) No number may read as a value that JUCE's
// writer turns into null.

#include "SafeJson.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace
{
bool numbersAreFinite(const juce::var& value)
{
    if (value.isDouble())
        return std::isfinite(static_cast<double>(value));

    if (const auto* array = value.getArray())
    {
        for (const auto& element : *array)
            if (!numbersAreFinite(element))
                return false;
    }
    else if (auto* object = value.getDynamicObject())
    {
        for (const auto& member : object->getProperties())
            if (!numbersAreFinite(member.value))
                return false;
    }

    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = shaper::SafeJson::parse(text);

    if (value.isVoid())
        return 0;

    if (!numbersAreFinite(value))
        std::abort();

    const auto written = juce::JSON::toString(value, false, 15).toStdString();

    if (written.size() > shaper::SafeJson::kMaxBytes)
        return 0;

    if (shaper::SafeJson::parse(written).isVoid())
        std::abort();

    return 0;
}

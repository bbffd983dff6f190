#pragma once

namespace shaper
{
/** Process-wide holder of the preset library, shared by every instance through
    juce::SharedResourcePointer. The library itself joins once its module is in place. */
struct SharedPresets
{
};
} // namespace shaper

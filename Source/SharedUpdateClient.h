#pragma once

namespace shaper
{
/** Process-wide holder of the update client, shared by every instance through
    juce::SharedResourcePointer. The client itself joins once its module is in place. */
struct SharedUpdateClient
{
};
} // namespace shaper

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

namespace shaper
{
/** Lets the preset UI read and replace one processor's state without knowing the processor. */
class ShaperPresetHost
{
public:
    explicit ShaperPresetHost(juce::AudioProcessor& processorToUse) : processor(processorToUse) {}

    std::string loadedName;
    std::string loadedAuthor;
    std::string loadedPath;

private:
    juce::AudioProcessor& processor;
};
} // namespace shaper

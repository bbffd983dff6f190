#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <tesk_ui_presets/PresetHost.h>

#include <string>

namespace shaper
{
/** Lets the preset UI read and replace one processor's state without knowing the
    processor. The default author is kept in the settings file, so every instance and
    both editions start the save card with the author used last. */
class ShaperPresetHost : public tesk::ui::presets::PresetHost
{
public:
    explicit ShaperPresetHost(juce::AudioProcessor& processorToUse) : processor(processorToUse) {}
    ~ShaperPresetHost() override = default;

    std::vector<std::uint8_t> captureState() override;
    void applyState(std::span<const std::uint8_t> data) override;
    std::string productSlug() const override;
    std::string pluginVersion() const override;
    std::string defaultAuthor() const override;
    void presetLoaded(const std::string& name) override;
    void authorUsed(const std::string& author) override;

    // The preset this instance shows in its header; not part of the saved state.
    std::string loadedName;
    std::string loadedAuthor;
    std::string loadedPath;

private:
    juce::AudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE(ShaperPresetHost)
};
} // namespace shaper

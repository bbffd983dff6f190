#include "ShaperPresetHost.h"

#include "ProductInfo.h"
#include "SettingsIO.h"

namespace shaper
{
std::vector<std::uint8_t> ShaperPresetHost::captureState()
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    const auto* bytes = static_cast<const std::uint8_t*>(block.getData());
    return {bytes, bytes + block.getSize()};
}

void ShaperPresetHost::applyState(std::span<const std::uint8_t> data)
{
    processor.setStateInformation(data.data(), static_cast<int>(data.size()));
}

std::string ShaperPresetHost::productSlug() const
{
    return product::slug;
}

std::string ShaperPresetHost::pluginVersion() const
{
    return product::version;
}

std::string ShaperPresetHost::defaultAuthor() const
{
    return SettingsIO::loadPresetAuthor().toStdString();
}

void ShaperPresetHost::presetLoaded(const std::string& name)
{
    loadedName = name;
}

void ShaperPresetHost::authorUsed(const std::string& author)
{
    SettingsIO::savePresetAuthor(juce::String::fromUTF8(author.data(), static_cast<int>(author.size())));
}
} // namespace shaper

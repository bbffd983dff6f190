#include "ShaperPresetHost.h"

#include "ProductInfo.h"
#include "SettingsIO.h"

#include <preset_file.h>
#include <tesk_ui_kit/OutsideText.h>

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

// The author goes on into preset files, so it keeps to their limit; an author saved by an
// older version may be longer.
std::string ShaperPresetHost::defaultAuthor() const
{
    return tesk::db::limitText(SettingsIO::loadPresetAuthor().toStdString(), tesk::db::kMaxAuthorChars);
}

void ShaperPresetHost::presetLoaded(const std::string& name)
{
    loadedName = name;
}

void ShaperPresetHost::authorUsed(const std::string& author)
{
    SettingsIO::savePresetAuthor(
        tesk::ui::text::fromOutside(tesk::db::limitText(author, tesk::db::kMaxAuthorChars)));
}
} // namespace shaper

#include "SettingsIgnoredVersionStore.h"

#include "SettingsIO.h"

namespace shaper
{
std::string SettingsIgnoredVersionStore::load()
{
    return SettingsIO::loadDismissedUpdate().toStdString();
}

void SettingsIgnoredVersionStore::save(const std::string& version)
{
    SettingsIO::saveDismissedUpdate(juce::String::fromUTF8(version.data(), static_cast<int>(version.size())));
}
} // namespace shaper

/*
 * Stores the skipped update version in the settings file's update section, converting between
 * std::string and juce::String each way.
 */
#include "SettingsIgnoredVersionStore.h"

#include "SettingsIO.h"

#include <tesk_ui_kit/OutsideText.h>

namespace shaper
{
std::string SettingsIgnoredVersionStore::load()
{
    return SettingsIO::loadDismissedUpdate().toStdString();
}

void SettingsIgnoredVersionStore::save(const std::string& version)
{
    SettingsIO::saveDismissedUpdate(tesk::ui::text::fromOutside(version));
}
} // namespace shaper

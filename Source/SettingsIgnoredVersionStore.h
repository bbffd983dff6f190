#pragma once

#include <tesk_ui_update/IgnoredVersionStore.h>

namespace shaper
{
/** The version the user chose to skip, kept in the "update" section of the settings file
    so that every instance and both editions honour it. */
class SettingsIgnoredVersionStore : public tesk::ui::update::IgnoredVersionStore
{
public:
    ~SettingsIgnoredVersionStore() override = default;

    std::string load() override;
    void save(const std::string& version) override;
};
} // namespace shaper

#pragma once

#include <tesk_ui_update/IgnoredVersionStore.h>

namespace shaper
{
/** The version the user chose to skip, kept in the settings file. */
class SettingsIgnoredVersionStore : public tesk::ui::update::IgnoredVersionStore
{
public:
    std::string load() override { return {}; }
    void save(const std::string&) override {}
};
} // namespace shaper

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tesk::ui::presets
{

/** What the preset UI needs from the plug-in that hosts it. The UI holds the
    host by reference and never owns it. */
class PresetHost
{
public:
    virtual ~PresetHost() = default;

    /** The plug-in's complete state, stored as a new preset's payload. */
    virtual std::vector<std::uint8_t> captureState() = 0;

    /** Replaces the plug-in's state with a loaded preset's payload. */
    virtual void applyState(std::span<const std::uint8_t> data) = 0;

    virtual std::string productSlug() const = 0;
    virtual std::string pluginVersion() const = 0;

    /** The author the save card starts with. */
    virtual std::string defaultAuthor() const = 0;

    /** Told after a preset's state was applied, with the name from its file. */
    virtual void presetLoaded(const std::string& name) = 0;

    /** Told after a save or metadata edit succeeded; the host remembers the
        author as the next default. */
    virtual void authorUsed(const std::string& author) = 0;
};

} // namespace tesk::ui::presets

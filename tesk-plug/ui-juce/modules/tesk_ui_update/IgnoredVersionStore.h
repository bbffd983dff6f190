#pragma once

#include <string>

namespace tesk::ui::update
{

/** Remembers the one version the user chose to skip in the update prompt. */
class IgnoredVersionStore
{
public:
    virtual ~IgnoredVersionStore() = default;

    /** The skipped version, or an empty string when none was skipped. */
    virtual std::string load() = 0;

    virtual void save(const std::string& version) = 0;
};

} // namespace tesk::ui::update

#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tesk::db {

// Turns a typed preset name into a base name that is safe as a file name on
// the common desktop file systems. May return an empty string.
std::string sanitizeBaseName(std::string_view name);

// base + ext when free, else base + " (i)" + ext for the first free i >= 2.
std::string uniqueFileName(std::string_view base,
                           std::string_view ext,
                           const std::function<bool(std::string_view)>& exists);

} // namespace tesk::db

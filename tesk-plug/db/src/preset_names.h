#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tesk::db {

// The longest base name sanitizeBaseName returns, in bytes. File systems allow
// 255 bytes per name; this leaves room for an extension of up to 34 bytes, a
// numbering suffix " (99999)" and the 13 bytes a temporary file adds to the
// name while a preset is written.
inline constexpr std::size_t kMaxBaseNameBytes = 200;

// Turns a typed preset name into a base name that is safe as a file name on
// the common desktop file systems: valid UTF-8, at most kMaxBaseNameBytes
// long, and returned unchanged when sanitised again. May return an empty
// string.
std::string sanitizeBaseName(std::string_view name);

// base + ext when free, else base + " (i)" + ext for the first free i >= 2.
std::string uniqueFileName(std::string_view base,
                           std::string_view ext,
                           const std::function<bool(std::string_view)>& exists);

} // namespace tesk::db

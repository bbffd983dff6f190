#pragma once

#include <picojson.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace tesk::db {

// Objects and arrays nested deeper than this are a parse error.
inline constexpr std::size_t kMaxJsonDepth = 100;

// Parses one JSON value from outside input (a preset file, a web service's answer) into
// `out`; text after the value is ignored. Returns an empty string on success, else a short
// English reason. Never throws: picojson throws on numbers that overflow a double, and its
// own parser bounds the nesting of arrays but not of objects, so a small crafted text
// could overflow the stack.
std::string parseJsonSafely(std::string_view text, picojson::value& out);

} // namespace tesk::db

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// SQLite's own text rules, reproduced so that the preset search can answer
// from memory with exactly the rows, order and groups of its SQL statements.
namespace tesk::db::sqlite_text {

// The value of `text LIKE '%' || term || '%'` (no escape character, case folded
// for ASCII only): SQLite reads both up to their first NUL and compares them
// character by character, and every malformed UTF-8 sequence reads as U+FFFD.
bool likeContains(std::string_view text, std::string_view term);

// True when a plain byte search answers likeContains for this text and any
// term that is plain too: well-formed UTF-8 without U+FFFE and U+FFFF (which
// SQLite reads as U+FFFD), no NUL and no ASCII capital.
bool isPlain(std::string_view text);

// instr(haystack, needle) on two texts: the 1-based character position of the
// first occurrence, 0 when there is none.
std::int64_t instr(std::string_view haystack, std::string_view needle);

// The NOCASE collation: <0, 0 or >0.
int compareNoCase(std::string_view a, std::string_view b);

// Equal for exactly the texts that NOCASE counts as equal.
std::string noCaseKey(std::string_view text);

} // namespace tesk::db::sqlite_text

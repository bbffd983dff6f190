#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string_view>

/** JSON from outside (the settings file, curve files), checked and mended before it
    reaches JUCE's JSON reader, which recurses once per nesting level without a limit, lets
    long integers and exponents overflow, and turns a character outside the Basic
    Multilingual Plane, which JUCE's writer escapes as a surrogate pair, into two broken
    characters. Only JSON gets through (plus what JUCE's writer and reader add: any escaped
    character, trailing commas); numbers JUCE would overflow on are passed on as the values
    they stand for, numbers too large for a double as the largest one JUCE's writer keeps
    (it writes infinity as null), and surrogate pairs as the characters they stand for. */
namespace shaper::SafeJson
{
/** Real settings and curve files hold a few kilobytes. JUCE keeps every member name in
    one sorted list for the whole process, and each new name moves the list, so a megabyte
    of distinct names would take seconds to read. */
inline constexpr std::size_t kMaxBytes = 256 * 1024;

/** Real files nest three levels deep. JUCE's reader recurses once per level, and its
    multi-line writer indents every level, so a save writes up to this many times more
    than deeply nested content took to read. */
inline constexpr int kMaxDepth = 32;

/** Real objects hold up to five members. JUCE looks members up one by one, so an object
    with a hundred thousand of them would take seconds to read. */
inline constexpr int kMaxMembers = 256;

/** The text as JUCE's reader should see it; the reason in error when it is refused. */
juce::Result mend(std::string_view text, std::string& mended);

/** The object or array the text holds; void when it is refused or unreadable. */
juce::var parse(std::string_view text);

/** The object or array a file holds; void when it cannot be read or is refused. */
juce::var parseFile(const juce::File& file);
} // namespace shaper::SafeJson

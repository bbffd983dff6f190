#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

/** Bytes that reach the plug-in from outside (host states, the default state, settings and
    curve files) before JUCE's readers see them. JUCE's text classes step over a string's
    end on a broken UTF-8 sequence, so nothing gets past here without being checked. */
namespace shaper::OutsideText
{
/** Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, no NUL. */
bool isValidUtf8(std::string_view bytes);

/** Appends a code point (a Unicode scalar value) in UTF-8. */
void appendUtf8(std::string& out, char32_t codePoint);

/** Up to maxBytes of a file, without a UTF-8 byte-order mark; nothing when the file cannot
    be read or holds more. A device or a growing file never reads more than maxBytes + 1. */
std::optional<std::string> readFile(const juce::File& file, std::size_t maxBytes);
} // namespace shaper::OutsideText

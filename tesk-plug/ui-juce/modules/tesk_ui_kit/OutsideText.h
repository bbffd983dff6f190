#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

/** The one way bytes from outside (the update service's answer, preset files and the
    index built from them, files the user picks, host states, settings) become a
    juce::String, and the one check of UTF-8 for readers that must refuse broken text
    before JUCE's own readers see it. JUCE's strings take any bytes as UTF-8 and walk them
    by their lead bytes: a stray continuation byte or a sequence cut off at the end sends
    its search and drawing functions before the start or past the end of the text. */
namespace tesk::ui::text
{
/** Well-formed UTF-8: no stray continuation bytes, no cut sequences, no overlong forms, no
    surrogates, nothing past U+10FFFF. NUL counts as well-formed here. */
bool isValidUtf8(std::string_view bytes);

/** Well-formed UTF-8 without NUL: text a juce::String holds whole. */
bool isValidUtf8WithoutNul(std::string_view bytes);

/** Appends a code point (a Unicode scalar value) in UTF-8. */
void appendUtf8(std::string& out, char32_t codePoint);

/** Up to maxBytes of a regular file, without a UTF-8 byte-order mark; nothing when the file
    cannot be read or holds more. A device or a growing file never reads more than
    maxBytes + 1, and a named pipe is not opened (it would wait for a writer). */
std::optional<std::string> readFile(const juce::File& file, std::size_t maxBytes);

/** Valid UTF-8 as it is; every ill-formed part (each maximal invalid subsequence, as
    Unicode recommends) becomes U+FFFD, and so does NUL, which would end a juce::String
    early and hide the rest. */
juce::String fromOutside(std::string_view bytes);

/** The text only when the bytes are valid UTF-8 without NUL; for values that must not be
    guessed at, such as a link. */
std::optional<juce::String> exactlyFromOutside(std::string_view bytes);
} // namespace tesk::ui::text

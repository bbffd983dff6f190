#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>

/** The one way bytes from outside (the update service's answer, preset files and the
    index built from them, files the user picks) become a juce::String. JUCE's strings
    take any bytes as UTF-8 and walk them by their lead bytes: a stray continuation byte or
    a sequence cut off at the end sends its search and drawing functions before the start
    or past the end of the text. */
namespace tesk::ui::text
{
/** Well-formed UTF-8: no stray continuation bytes, no cut sequences, no overlong forms, no
    surrogates, nothing past U+10FFFF. NUL counts as well-formed here. */
bool isValidUtf8(std::string_view bytes);

/** Valid UTF-8 as it is; every ill-formed part (each maximal invalid subsequence, as
    Unicode recommends) becomes U+FFFD, and so does NUL, which would end a juce::String
    early and hide the rest. */
juce::String fromOutside(std::string_view bytes);

/** The text only when the bytes are valid UTF-8 without NUL; for values that must not be
    guessed at, such as a link. */
std::optional<juce::String> exactlyFromOutside(std::string_view bytes);
} // namespace tesk::ui::text

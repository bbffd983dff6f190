#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string_view>

namespace shaper
{
/** A position in text from outside for the checks that walk through it, and the first
    reason found to refuse the text. */
class TextCursor
{
public:
    /** Refuses text over maxBytes, not valid UTF-8 or holding NUL (see the kit's
        tesk::ui::text::isValidUtf8WithoutNul) before anything walks through it. */
    TextCursor(std::string_view textToWalk, std::size_t maxBytes);

    /** Whether the walk got through, with the reason and the byte where it stopped if not. */
    juce::Result result(bool walkedThrough) const;

    /** White space as XML and JSON know it: space, tab, line feed, carriage return. */
    static bool isSpace(char c);

protected:
    bool usable() const;
    char peek() const;
    bool startsWith(std::string_view prefix) const;

    /** Skips white space and returns what it skipped. */
    std::string_view skipSpace();

    /** Notes why the text is refused; always false, for returning. */
    bool fail(const char* why);

    const std::string_view text;
    std::size_t pos = 0;

private:
    juce::String problem;
};
} // namespace shaper

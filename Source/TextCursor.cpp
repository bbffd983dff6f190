/*
 * Holds text from outside with a read position for the parsers that walk it, refusing oversized or
 * malformed text before any walk. Walkers call peek, startsWith and skipSpace, return fail(...)
 * when something is wrong, and finish with result.
 */
#include "TextCursor.h"

#include <tesk_ui_kit/OutsideText.h>

namespace shaper
{
TextCursor::TextCursor(std::string_view textToWalk, std::size_t maxBytes) : text(textToWalk)
{
    // Size is checked first, so oversized text is never scanned for UTF-8.
    if (text.size() > maxBytes)
        problem = "larger than " + juce::String(static_cast<juce::int64>(maxBytes)) + " bytes";
    else if (!tesk::ui::text::isValidUtf8WithoutNul(text))
        problem = "not UTF-8";
}

juce::Result TextCursor::result(bool walkedThrough) const
{
    if (walkedThrough && problem.isEmpty())
        return juce::Result::ok();

    return juce::Result::fail(problem + " at byte " + juce::String(static_cast<juce::int64>(pos)));
}

bool TextCursor::isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool TextCursor::usable() const
{
    return problem.isEmpty();
}

char TextCursor::peek() const
{
    // Past the end peek gives NUL, which accepted text cannot hold, so NUL always marks the end.
    return pos < text.size() ? text[pos] : '\0';
}

bool TextCursor::startsWith(std::string_view prefix) const
{
    return text.substr(pos).starts_with(prefix);
}

std::string_view TextCursor::skipSpace()
{
    const auto start = pos;

    while (pos < text.size() && isSpace(text[pos]))
        ++pos;

    return text.substr(start, pos - start);
}

bool TextCursor::fail(const char* why)
{
    problem = why;
    return false;
}
} // namespace shaper

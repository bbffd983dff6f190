#include "SafeJson.h"

#include "NumberText.h"
#include "TextCursor.h"

#include <tesk_ui_kit/OutsideText.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace shaper::SafeJson
{
namespace
{
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The largest number that JUCE's writer (16 significant digits) puts back as the same
// finite value. JUCE reads a number past the range of a double as infinity, which its
// writer turns into null: an unrelated save would destroy it, so it goes on as this.
constexpr std::string_view kLargestKeptNumber = "1.797693134862315e308";

// A number JUCE's reader turns into the same value without overflowing: a mantissa with a
// point is read as a double from the start.
std::string textJuceReadsAs(double value)
{
    if (std::isinf(value))
        return std::string(kLargestKeptNumber);

    if (value == 0.0)
        return "0.0";

    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific);
    return std::string(buffer, result.ptr);
}

// Copies the text into out while it checks it, one value at a time, and replaces what
// JUCE's reader would get wrong. The recursion ends at kMaxDepth.
class Mender : private TextCursor
{
public:
    Mender(std::string_view textToMend, std::string& output) : TextCursor(textToMend, kMaxBytes), out(output) {}

    juce::Result run()
    {
        out.clear();
        out.reserve(text.size());

        if (!usable())
            return result(false);

        copySpace();

        if (peek() != '{' && peek() != '[')
            return result(fail("no object or array"));

        if (!readValue(0))
            return result(false);

        copySpace();
        return result(pos == text.size() || fail("content after the end"));
    }

private:
    bool readValue(int depth)
    {
        const char c = peek();

        if (c == '{' || c == '[')
            return depth < kMaxDepth ? readContainer(depth + 1) : fail("nested too deeply");

        if (c == '"')
            return readString();

        if (c == '-')
        {
            copy(1);
            return isDigit(peek()) ? readNumber() : fail("'-' without a number");
        }

        if (isDigit(c))
            return readNumber();

        for (const std::string_view word : {"true", "false", "null"})
            if (startsWith(word))
                return copy(word.size());

        return fail("not a value");
    }

    // An object or an array; JUCE's reader allows a comma after the last element.
    bool readContainer(int depth)
    {
        const bool isObject = peek() == '{';
        const char close = isObject ? '}' : ']';
        copy(1);
        copySpace();

        for (int count = 0;; ++count)
        {
            if (peek() == close)
                return copy(1);

            if (isObject && count == kMaxMembers)
                return fail("too many members");

            if (!(isObject ? readMember(depth) : readValue(depth)))
                return false;

            copySpace();

            if (peek() == close)
                return copy(1);

            if (peek() != ',')
                return fail(isObject ? "expected ',' or '}'" : "expected ',' or ']'");

            copy(1);
            copySpace();
        }
    }

    bool readMember(int depth)
    {
        if (peek() != '"')
            return fail("expected a member name");

        if (!readString())
            return false;

        copySpace();

        if (peek() != ':')
            return fail("expected ':'");

        copy(1);
        copySpace();
        return readValue(depth);
    }

    bool readString()
    {
        copy(1);

        for (;;)
        {
            if (pos >= text.size())
                return fail("unterminated string");

            const char c = text[pos];

            if (c == '"')
                return copy(1);

            if (c != '\\')
            {
                copy(1);
                continue;
            }

            if (pos + 1 == text.size())
                return fail("unterminated string");

            if (text[pos + 1] != 'u')
                copy(2); // JUCE takes any other escaped character as itself
            else if (!readUnicodeEscape())
                return false;
        }
    }

    // JUCE's writer escapes a character outside the Basic Multilingual Plane as a pair
    // of surrogates, which its reader would keep as two broken characters. A pair goes
    // on as the character itself, a lone surrogate as U+FFFD.
    bool readUnicodeEscape()
    {
        const auto first = escapedUnit(pos);

        if (!first.has_value())
            return fail("bad \\u escape");

        if (!isHighSurrogate(*first) && !isLowSurrogate(*first))
            return copy(6);

        const auto second = escapedUnit(pos + 6);

        if (isHighSurrogate(*first) && second.has_value() && isLowSurrogate(*second))
        {
            tesk::ui::text::appendUtf8(out, 0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00));
            pos += 12;
            return true;
        }

        out += "\\ufffd";
        pos += 6;
        return true;
    }

    // The UTF-16 unit of a "\uXXXX" escape at the position.
    std::optional<char32_t> escapedUnit(std::size_t at) const
    {
        if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
            return std::nullopt;

        char32_t unit = 0;

        for (std::size_t i = at + 2; i < at + 6; ++i)
        {
            const int digit = juce::CharacterFunctions::getHexDigitValue(static_cast<unsigned char>(text[i]));

            if (digit < 0)
                return std::nullopt;

            unit = (unit << 4) | static_cast<char32_t>(digit);
        }

        return unit;
    }

    bool readNumber()
    {
        const auto length = NumberText::lengthAt(text.substr(pos));
        const auto number = text.substr(pos, length);

        if (const auto value = NumberText::valueJuceCannotRead(number, true))
        {
            out += textJuceReadsAs(*value);
            pos += length;
        }
        else if (NumberText::juceReadsAsInfinity(number))
        {
            out += textJuceReadsAs(NumberText::valueOf(number));
            pos += length;
        }
        else
        {
            copy(length);
        }

        return true;
    }

    void copySpace()
    {
        out.append(skipSpace());
    }

    // Always true, for returning.
    bool copy(std::size_t count)
    {
        out.append(text.substr(pos, count));
        pos += count;
        return true;
    }

    std::string& out;
};
} // namespace

juce::Result mend(std::string_view text, std::string& mended)
{
    return Mender(text, mended).run();
}

juce::var parse(std::string_view text)
{
    std::string mended;

    if (mend(text, mended).failed())
        return {};

    return juce::JSON::parse(juce::String::fromUTF8(mended.data(), static_cast<int>(mended.size())));
}

juce::var parseFile(const juce::File& file)
{
    const auto text = tesk::ui::text::readFile(file, kMaxBytes);
    return text.has_value() ? parse(*text) : juce::var();
}
} // namespace shaper::SafeJson

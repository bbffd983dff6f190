/*
 * Measures and evaluates unsigned number texts to catch the ones JUCE would misread. partsOf
 * splits a number into its integer, fraction and exponent digits. valueOf evaluates it with
 * std::from_chars and, on a range error, chooses infinity or zero from the decimal order of
 * magnitude. valueJuceCannotRead calls it only when the exponent has more than nine significant
 * digits or the integer part overflows int64. doubleJuceCannotRead adds JUCE-style white space and
 * sign handling, and toInt limits var numbers and integer texts to int's range.
 */
#include "NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace shaper::NumberText
{
namespace
{
// JUCE's exponent is an int: nine significant digits always fit, also after it adds the
// digits it moved out of a long mantissa (a state or file is far shorter than 2^31 bytes).
constexpr std::size_t kMostExponentDigits = 9;
// Compared as text only at equal length, where text order and numeric order agree.
constexpr std::string_view kLargestInt64 = "9223372036854775807";

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::size_t digitsFrom(std::string_view text, std::size_t pos)
{
    std::size_t end = pos;

    while (end < text.size() && isDigit(text[end]))
        ++end;

    return end - pos;
}

// All zeros give an empty view, so "000" has no significant digits.
std::string_view withoutLeadingZeros(std::string_view digits)
{
    const auto first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : digits.substr(first);
}

struct Parts
{
    std::string_view integer;
    std::string_view fraction;
    std::string_view exponent; // digits only
    bool negativeExponent = false;
};

// Expects the text to start at a digit or '.', since the sign is handled by the caller. "12.5e-3"
// gives integer "12", fraction "5", exponent "3" with negativeExponent set. An 'e' with no digits
// after it leaves the exponent empty.
Parts partsOf(std::string_view number)
{
    Parts parts;
    std::size_t pos = digitsFrom(number, 0);
    parts.integer = number.substr(0, pos);

    if (pos < number.size() && number[pos] == '.')
    {
        const auto count = digitsFrom(number, pos + 1);
        parts.fraction = number.substr(pos + 1, count);
        pos += 1 + count;
    }

    if (pos < number.size() && (number[pos] == 'e' || number[pos] == 'E'))
    {
        ++pos;
        parts.negativeExponent = pos < number.size() && number[pos] == '-';

        if (pos < number.size() && (number[pos] == '-' || number[pos] == '+'))
            ++pos;

        parts.exponent = number.substr(pos, digitsFrom(number, pos));
    }

    return parts;
}

// "9223372036854775808" has the same length and is larger, so it overflows; leading zeros are
// ignored, so "0009" fits.
bool overflowsInt64(std::string_view digits)
{
    const auto significant = withoutLeadingZeros(digits);
    return significant.size() > kLargestInt64.size()
           || (significant.size() == kLargestInt64.size() && significant > kLargestInt64);
}

bool isZero(const Parts& parts)
{
    return withoutLeadingZeros(parts.integer).empty() && withoutLeadingZeros(parts.fraction).empty();
}
} // namespace

// The exponent counts only when digits follow it, so "1e" and "1e+" both measure 1 and "2.5E-3x"
// measures 6.
std::size_t lengthAt(std::string_view text)
{
    std::size_t pos = digitsFrom(text, 0);

    if (pos < text.size() && text[pos] == '.')
        pos += 1 + digitsFrom(text, pos + 1);

    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E'))
    {
        std::size_t digits = pos + 1;

        if (digits < text.size() && (text[digits] == '-' || text[digits] == '+'))
            ++digits;

        if (const auto count = digitsFrom(text, digits); count > 0)
            pos = digits + count;
    }

    return pos;
}

double valueOf(std::string_view number)
{
    const auto parts = partsOf(number);

    // A zero mantissa is tested before the exponent, so "0e99999999999" is 0 and not infinity.
    if (isZero(parts))
        return 0.0;

    constexpr double infinity = std::numeric_limits<double>::infinity();

    // Against an exponent of ten digits no mantissa that fits a state or file counts.
    if (withoutLeadingZeros(parts.exponent).size() > kMostExponentDigits)
        return parts.negativeExponent ? 0.0 : infinity;

    double value = 0.0;
    // from_chars reports out_of_range both for overflow and for underflow, so the magnitude below
    // decides which one it was.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);

    if (error == std::errc::result_out_of_range)
    {
        // Decimal order of magnitude: the integer part's digits against the exponent.
        const long long exponent = parts.exponent.empty() ? 0 : std::stoll(std::string(parts.exponent));
        // "123e-400" gives 3 − 400 < 0, so 0. "0.5e400" gives 0 + 400 > 0, so infinity.
        const auto magnitude = static_cast<long long>(withoutLeadingZeros(parts.integer).size())
                               + (parts.negativeExponent ? -exponent : exponent);
        return magnitude > 0 ? infinity : 0.0;
    }

    // Any other failure, such as a lone ".", gives 0.
    return error == std::errc() ? value : 0.0;
}

bool juceReadsAsInfinity(std::string_view number)
{
    // Without a point or an exponent JUCE reads an integer.
    if (number.find_first_of(".eE") == std::string_view::npos)
        return false;

    // JUCE's reader walks to a terminator, so the view is copied into a null-terminated string.
    // JUCE's own reader is used so the answer matches what it does.
    const std::string terminated(number);
    auto text = juce::CharPointer_ASCII(terminated.c_str());
    return std::isinf(juce::CharacterFunctions::readDoubleValue(text));
}

std::optional<double> valueJuceCannotRead(std::string_view number, bool integerPartIsInt64)
{
    const auto parts = partsOf(number);
    const bool exponentOverflows = withoutLeadingZeros(parts.exponent).size() > kMostExponentDigits;
    // With integerPartIsInt64 false, a long integer part such as "18446744073709552616" is not an
    // overflow here.
    const bool integerOverflows = integerPartIsInt64 && overflowsInt64(parts.integer);

    if (!exponentOverflows && !integerOverflows)
        return std::nullopt;

    return valueOf(number);
}

std::optional<double> doubleJuceCannotRead(const juce::String& text)
{
    // The same start as JUCE's reader: its white space, then a sign.
    auto start = text.getCharPointer().findEndOfWhitespace();
    // The sign is handled by hand because valueJuceCannotRead takes only unsigned text.
    const bool negative = *start == '-';

    if (*start == '-' || *start == '+')
        ++start;

    const std::string_view rest(start.getAddress());
    const auto value = valueJuceCannotRead(rest.substr(0, lengthAt(rest)), false);

    if (!value.has_value())
        return std::nullopt;

    return negative ? -*value : *value;
}

int toInt(const juce::var& value)
{
    constexpr auto lowest = std::numeric_limits<int>::min();
    constexpr auto highest = std::numeric_limits<int>::max();

    // An int64 is clamped and a double is clamped with NaN giving 0. Other non-strings, such as
    // bools and ints, go through var's own cast.
    if (value.isInt64())
        return static_cast<int>(juce::jlimit<juce::int64>(lowest, highest, static_cast<juce::int64>(value)));

    if (value.isDouble())
    {
        const double number = static_cast<double>(value);
        return std::isnan(number) ? 0 : static_cast<int>(juce::jlimit<double>(lowest, highest, number));
    }

    if (!value.isString())
        return static_cast<int>(value);

    // Like getIntValue: white space, an optional '-', then as many digits as there are.
    const auto string = value.toString();
    auto text = string.getCharPointer().findEndOfWhitespace();
    const bool negative = *text == '-';

    if (negative)
        ++text;

    long long magnitude = 0;

    // magnitude is capped at highest + 1 so it cannot overflow, and "-2147483648" stays exact:
    // 2147483648 negated is lowest. "99999999999" caps to 2147483648 and is then limited to
    // 2147483647.
    for (; *text >= '0' && *text <= '9'; ++text)
        magnitude = std::min(magnitude * 10 + static_cast<long long>(*text - '0'), static_cast<long long>(highest) + 1);

    return static_cast<int>(juce::jlimit<long long>(lowest, highest, negative ? -magnitude : magnitude));
}
} // namespace shaper::NumberText

#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string_view>

/** Numbers written as text in files and states, checked before JUCE reads them. JUCE adds
    up an exponent in an int and the integer part of a JSON number in an int64 without
    looking for overflow: "1e4294967297" reads as 10 and "18446744073709552616" as 1000, and
    both are undefined behaviour. */
namespace shaper::NumberText
{
/** How many bytes at the start of the text form a number the way JUCE reads one: digits,
    a '.' and more digits, then an exponent (e or E, a sign, digits) when digits follow it. */
std::size_t lengthAt(std::string_view text);

/** The value of an unsigned number (the text lengthAt measures): infinity when it is too
    large for a double, zero when too small, otherwise the nearest double. */
double valueOf(std::string_view number);

/** Whether JUCE's reader takes an unsigned number (the text lengthAt measures, one that
    valueJuceCannotRead has nothing for) as infinity: it does for every exponent past the
    double range, whatever the mantissa, so "0e400" too. */
bool juceReadsAsInfinity(std::string_view number);

/** For an unsigned number that would overflow JUCE's reader (the text lengthAt measures),
    the value it stands for: infinity when it is too large for a double, zero when too
    small, otherwise the nearest double. Nothing for the numbers JUCE reads correctly.
    integerPartIsInt64: the reader first adds up the digits before the '.' or exponent in
    an int64, as JUCE's JSON reader does. */
std::optional<double> valueJuceCannotRead(std::string_view number, bool integerPartIsInt64);

/** What a text that JUCE would read with String::getDoubleValue stands for, when JUCE's
    reader would overflow on it (see valueJuceCannotRead); nothing otherwise. */
std::optional<double> doubleJuceCannotRead(const juce::String& text);

/** A number, or a text read the way juce::String::getIntValue reads it, as an int limited
    to int's range (NaN gives 0). juce::var keeps only the low 32 bits of an int64, its
    double-to-int cast is undefined outside int's range, and getIntValue wraps around and
    negates -2147483648; our files and states may hold anything. */
int toInt(const juce::var& value);
} // namespace shaper::NumberText

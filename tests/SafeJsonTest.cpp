/*
 * Checks the two entry points of SafeJson against JUCE's JSON reader. mend copies JSON text into
 * an output string and returns a juce::Result; it rewrites only what JUCE would misread, which is
 * surrogate-pair escapes and numbers past int64, int exponents or the double range. parse returns
 * a juce::var that is void whenever mend would fail. Every refused input must fail both entry
 * points, so they share the same size, depth, member, encoding and syntax rules. The last tests
 * check that parsed numbers keep JUCE's own types, and that text JUCE writes reads back equal.
 */
#include "SafeJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
namespace SafeJson = shaper::SafeJson;

// Builds depth opening brackets followed by as many closing ones, so the nesting level is exactly
// depth: nestedArrays(3) gives "[[[]]]".
std::string nestedArrays(int depth)
{
    return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

// Builds an object whose members k0, k1 and so on are each 0, with a comma before every member
// after the first: count 2 gives {"k0":0,"k1":0} and count 0 gives {}.
std::string objectWithMembers(int count)
{
    std::string text = "{";

    for (int i = 0; i < count; ++i)
        text += (i > 0 ? ",\"k" : "\"k") + std::to_string(i) + "\":0";

    return text + "}";
}

// Each case gives the exact text mend must produce. Text JUCE already reads correctly, including
// its own CR LF layout and escapes, must come out byte for byte unchanged.
TEST(SafeJson, MendsWhatJucesReaderGetsWrong)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::string mended;
    };

    // Numbers JUCE would misread become the nearest double, or ±1.797693134862315e308 past the
    // double range. Forms JUCE handles stay as written: the largest int64, leading zeros and
    // exponents of nine digits. A trailing comma is passed through rather than refused.
    const std::vector<Case> cases{
        {"JUCE's own form is left as it is", "{\r\n  \"a\": [1, -2.5, 1e-06, true, false, null],\r\n  \"b\": \"\\u00e9\\t\\a\"\r\n}",
         "{\r\n  \"a\": [1, -2.5, 1e-06, true, false, null],\r\n  \"b\": \"\\u00e9\\t\\a\"\r\n}"},
        // JUCE writes U+1F3B9 as a surrogate pair, which its reader would keep as two broken characters.
        {"surrogate pair", R"(["Ann \ud83c\udfb9", "\uD83C\uDFB9"])", "[\"Ann \xF0\x9F\x8E\xB9\", \"\xF0\x9F\x8E\xB9\"]"},
        {"surrogate pair in a name", R"({"\ud83c\udfb9": 1})", "{\"\xF0\x9F\x8E\xB9\": 1}"},
        {"lone high surrogate", R"(["a\ud83cb", "\ud83c"])", R"(["a\ufffdb", "\ufffd"])"},
        {"lone low surrogate", R"(["\udfb9\ud83c"])", R"(["\ufffd\ufffd"])"},
        {"high surrogate and another escape", R"(["\ud83c\u0041"])", R"(["\ufffd\u0041"])"},
        // JUCE adds the digits of an integer up in an int64 and an exponent in an int.
        {"integer past int64", "[18446744073709552616]", "[1.8446744073709552e+19]"},
        {"negative integer past int64", "[-18446744073709552616]", "[-1.8446744073709552e+19]"},
        {"largest int64", "[9223372036854775807, -9223372036854775807]", "[9223372036854775807, -9223372036854775807]"},
        {"one past int64", "[9223372036854775808]", "[9.223372036854776e+18]"},
        {"leading zeros are no digits", "[000000000000000000000001]", "[000000000000000000000001]"},
        {"long integer part of a fraction", "[123456789012345678901.5]", "[1.2345678901234568e+20]"},
        {"long integer past double", "[1" + std::string(400, '0') + "]", "[1.797693134862315e308]"},
        {"long integer, short tiny exponent", "[1" + std::string(30, '0') + "e-999999999]", "[0.0]"},
        {"exponent past int", "[1e4294967297, 2.5E+4294967297]", "[1.797693134862315e308, 1.797693134862315e308]"},
        {"tiny exponent past int", "[1e-4294967297]", "[0.0]"},
        {"zero with a long exponent", "[0e99999999999]", "[0.0]"},
        {"nine exponent digits stay", "[1e-999999999, 1e-000000000000005]", "[1e-999999999, 1e-000000000000005]"},
        // JUCE reads these as infinity and writes infinity as null; an exponent past the
        // range is infinity to JUCE whatever the mantissa.
        {"past the double range", "[1e400, -1e309, 1.8e308, 1e999999999, 1.7e308, 0e400, 0.0001e310]",
         "[1.797693134862315e308, -1.797693134862315e308, 1.797693134862315e308, 1.797693134862315e308, 1.7e308, 0.0, "
         "1e+306]"},
        {"comma after the last element", "[1, {\"a\": 2,},]", "[1, {\"a\": 2,},]"},
    };

    // Both expectations run for every case, so one bad case does not hide the rest, and mend's
    // error message is printed beside the case name.
    for (const auto& c : cases)
    {
        std::string mended;
        const auto result = SafeJson::mend(c.text, mended);
        EXPECT_TRUE(result.wasOk()) << c.what << ": " << result.getErrorMessage();
        EXPECT_EQ(mended, c.mended) << c.what;
    }
}

// Each input here must fail mend and give a void var from parse. Inputs exactly at kMaxDepth and
// kMaxMembers must then pass, which pins both limits as inclusive.
TEST(SafeJson, RefusesWhatItCannotPassOnSafely)
{
    struct Case
    {
        const char* what;
        std::string text;
    };

    const std::vector<Case> cases{
        // JUCE's reader recurses once per level.
        {"deeper than the limit", nestedArrays(SafeJson::kMaxDepth + 1)},
        {"80,000 levels", nestedArrays(80000)},
        {"80,000 levels of objects", [] {
             // 80,000 object openings that are never closed; the text is refused whether the depth
             // check or the end-of-input check trips first.
             std::string text;
             for (int i = 0; i < 80000; ++i)
                 text += "{\"a\":";
             return text;
         }()},
        {"more members than the limit", objectWithMembers(SafeJson::kMaxMembers + 1)},
        {"larger than the limit", "[" + std::string(SafeJson::kMaxBytes, ' ') + "]"},
        {"invalid UTF-8", "[\"\xFF\"]"},
        {"lead byte at the end", "[\"\xF0"},
        {"CESU-8 surrogate", "[\"\xED\xA0\xBD\"]"},
        {"NUL", std::string("[\"\0\"]", 5)},
        {"nothing", ""},
        {"a string", "\"text\""},
        {"a number", "5"},
        {"content after the end", "[1] [2]"},
        {"unterminated", "[1, 2"},
        {"unterminated string", "[\"a"},
        {"bad unicode escape", R"(["\u12G4"])"},
        {"minus alone", "[-]"},
        {"minus then quote", "[-\"]"},
        {"minus then space", "[- 1]"},
        {"single quotes", "['a']"},
        {"unquoted name", "{a: 1}"},
        {"empty element", "[1,,2]"},
        {"comma first", "[,1]"},
        {"missing colon", "{\"a\" 1}"},
        {"words JUCE does not know", "[undefined]"},
    };

    for (const auto& c : cases)
    {
        std::string mended;
        EXPECT_TRUE(SafeJson::mend(c.text, mended).failed()) << c.what;
        EXPECT_TRUE(SafeJson::parse(c.text).isVoid()) << c.what;
    }

    std::string mended;
    EXPECT_TRUE(SafeJson::mend(nestedArrays(SafeJson::kMaxDepth), mended).wasOk()) << "at the depth limit";
    EXPECT_TRUE(SafeJson::mend(objectWithMembers(SafeJson::kMaxMembers), mended).wasOk()) << "at the member limit";
}

// Each number is read as the value it stands for. An integer past int64 becomes its double, and an
// exponent past int becomes ±largestKept or 0.0. 2147483648, one past the int range, stays an
// int64 as JUCE would type it.
TEST(SafeJson, NumbersReadAsTheValuesTheyStandFor)
{
    const auto values = SafeJson::parse(
        "[18446744073709552616, 1e4294967297, -1e4294967297, 1e-4294967297, 2147483648, 7, 0.5]");
    ASSERT_TRUE(values.isArray());

    // Past the double range: the largest value JUCE's writer keeps, not infinity, which it
    // would write as null.
    constexpr double largestKept = 1.797693134862315e308;
    // EXPECT_DOUBLE_EQ allows a few ulps of rounding, while the clamped values below must equal
    // largestKept exactly.
    EXPECT_DOUBLE_EQ(static_cast<double>(values[0]), 18446744073709552616.0);
    EXPECT_EQ(static_cast<double>(values[1]), largestKept);
    EXPECT_EQ(static_cast<double>(values[2]), -largestKept);
    EXPECT_EQ(static_cast<double>(values[3]), 0.0);
    EXPECT_TRUE(values[4].isInt64()) << "integers keep JUCE's own types";
    EXPECT_TRUE(values[5].isInt());
    EXPECT_TRUE(values[6].isDouble());
}

TEST(SafeJson, CharactersOutsideTheBasicPlaneSurviveJucesWriter)
{
    const auto text = juce::String::fromUTF8("Ann \xF0\x9F\x8E\xB9 \xC3\xA9");
    juce::Array<juce::var> list{juce::var(text)};
    // false asks for multi-line output and 15 is the maximum number of decimal places; the
    // character outside the Basic Multilingual Plane comes out as an escaped surrogate pair that
    // parse must join again.
    const auto written = juce::JSON::toString(juce::var(list), false, 15).toStdString();

    const auto read = SafeJson::parse(written);
    ASSERT_TRUE(read.isArray()) << written;
    EXPECT_EQ(read[0].toString(), text);
}
} // namespace

/*
 * Checks the helpers that turn raw UTF-8 bytes into display text. oneLine cuts a text to a
 * character limit and turns control and line-separating characters into spaces. It shows NUL and
 * bytes that are not valid UTF-8 as U+FFFD. name gives "Untitled" for any text that would show
 * nothing.
 */
#include <tesk_ui_presets/tesk_ui_presets.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace
{
using namespace std::string_view_literals;
namespace PresetTexts = tesk::ui::presets::PresetTexts;

// Builds the expected text from bytes read as UTF-8, for results that are not plain ASCII; the
// length is passed, so the bytes need no terminating NUL.
juce::String utf8(std::string_view bytes)
{
    return juce::String::fromUTF8(bytes.data(), (int)bytes.size());
}

TEST(PresetTexts, OneLineCutsAndPutsSpacesForControlCharacters)
{
    struct Case
    {
        const char* what;
        // A string_view made with the sv suffix keeps its whole length, so the NUL inside "a\0b"
        // reaches oneLine.
        std::string_view bytes;
        std::size_t maxChars;
        juce::String expected;
    };

    const juce::String replacement = juce::String::charToString(0xFFFD);
    // The CR LF ending "Line\nBreak\r\n" gives two spaces, so trailing spaces are kept, not
    // trimmed.
    const Case cases[] = {
        {"plain", "Warm Pad"sv, 20, "Warm Pad"},
        {"line breaks", "Line\nBreak\r\n"sv, 20, "Line Break  "},
        {"tab, delete, next line, line and paragraph separators",
         "a\tb\x7f"
         "c\xc2\x85"
         "d\xe2\x80\xa8"
         "e\xe2\x80\xa9"
         "f"sv,
         20, "a b c d e f"},
        {"cut after whole characters", "\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5"sv, 2,
         utf8("\xe6\x97\xa5\xe6\x97\xa5")},
        // The byte cut counts a broken sequence once; shown, each of its bytes is a U+FFFD.
        {"broken sequences stay within the limit", "\xe0\x80\x80\xe0\x80\x80"sv, 2,
         replacement + replacement},
        {"NUL", "a\0b"sv, 5, "a" + replacement + "b"},
    };

    for (const auto& c : cases)
        EXPECT_EQ(PresetTexts::oneLine(c.bytes, c.maxChars), c.expected) << c.what;
}

TEST(PresetTexts, ANameThatShowsNothingIsUntitled)
{
    // Each of these holds only spaces, line breaks or characters with no visible form, so name
    // gives the placeholder.
    const std::pair<const char*, std::string_view> blank[] = {
        {"empty", ""sv},
        {"spaces", "   "sv},
        {"line breaks", "\r\n"sv},
        {"zero-width space, joiners, marks", "\xe2\x80\x8b\xe2\x80\x8c\xe2\x80\x8d\xe2\x80\x8e"sv},
        {"word joiner, invisible operators", "\xe2\x81\xa0\xe2\x81\xa2"sv},
        {"byte-order mark", "\xef\xbb\xbf"sv},
        {"no-break, em and ideographic spaces", "\xc2\xa0\xe2\x80\x83\xe3\x80\x80"sv},
        {"soft hyphen and variation selector", "\xc2\xad\xef\xb8\x8f"sv},
        {"Hangul fillers and blank Braille", "\xe3\x85\xa4\xef\xbe\xa0\xe2\xa0\x80"sv},
        {"tag characters", "\xf3\xa0\x80\xa0\xf3\xa0\x81\xbf"sv},
    };

    for (const auto& [what, bytes] : blank)
        EXPECT_EQ(PresetTexts::name(bytes), "Untitled") << what;

    // One visible character is enough to keep a name: a dot, letters around an invisible joiner,
    // the replacement character shown for an invalid byte, or letters of another script.
    const std::pair<const char*, std::string_view> visible[] = {
        {"a dot among spaces", "  .  "sv},
        {"a joiner between letters", "a\xe2\x80\x8d"
                                     "b"sv},
        {"a replacement character", "\xff"sv},
        {"Hebrew", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"sv},
    };

    for (const auto& [what, bytes] : visible)
        EXPECT_NE(PresetTexts::name(bytes), "Untitled") << what;
}
} // namespace

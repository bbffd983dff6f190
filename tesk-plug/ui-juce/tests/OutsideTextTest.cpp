#include <tesk_ui_kit/tesk_ui_kit.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace
{
using namespace std::string_view_literals;
using namespace tesk::ui::text;

const std::string kFFFD = "\xEF\xBF\xBD";

std::string bytesOf(const juce::String& text)
{
    return text.toStdString();
}

struct Case
{
    const char* what;
    std::string_view bytes;
    bool valid;
    std::string shown;
};

const Case kCases[] = {
    {"ASCII", "Pad"sv, true, "Pad"},
    {"two-byte letter", "Caf\xC3\xA9"sv, true, "Caf\xC3\xA9"},
    {"four-byte symbol", "\xF0\x9F\x8E\xB9 keys"sv, true, "\xF0\x9F\x8E\xB9 keys"},
    {"highest code point", "\xF4\x8F\xBF\xBF"sv, true, "\xF4\x8F\xBF\xBF"},
    {"stray continuation byte", "ex\xB1mple"sv, false, "ex" + kFFFD + "mple"},
    {"sequence cut at the end", "Pad\xE8\x80"sv, false, "Pad" + kFFFD},
    {"sequence cut by ASCII", "\xE2\x82" "A"sv, false, kFFFD + "A"},
    {"two-byte overlong slash", "\xC0\xAF"sv, false, kFFFD + kFFFD},
    {"three-byte overlong", "\xE0\x80\xAF"sv, false, kFFFD + kFFFD + kFFFD},
    {"surrogate", "\xED\xA0\x80"sv, false, kFFFD + kFFFD + kFFFD},
    {"past U+10FFFF", "\xF4\x90\x80\x80"sv, false, kFFFD + kFFFD + kFFFD + kFFFD},
    {"0xFF", "a\xFF"sv, false, "a" + kFFFD},
    {"lead byte alone", "\xF0"sv, false, kFFFD},
};
} // namespace

TEST(OutsideText, ValidTextIsKeptAndEachBrokenPartBecomesOneReplacementCharacter)
{
    for (const auto& c : kCases)
    {
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.what;

        const auto shown = fromOutside(c.bytes);
        EXPECT_EQ(bytesOf(shown), c.shown) << c.what;
        EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(shown.toRawUTF8(), (int)shown.getNumBytesAsUTF8()))
            << c.what;

        const auto exact = exactlyFromOutside(c.bytes);
        EXPECT_EQ(exact.has_value(), c.valid) << c.what;
        if (exact)
            EXPECT_EQ(bytesOf(*exact), std::string(c.bytes)) << c.what;
    }
}

TEST(OutsideText, NulNeverCutsTheTextShortAndIsNoExactText)
{
    const auto bytes = "Pad\0Evil"sv;

    EXPECT_TRUE(isValidUtf8(bytes));
    EXPECT_EQ(bytesOf(fromOutside(bytes)), "Pad" + kFFFD + "Evil");
    EXPECT_FALSE(exactlyFromOutside(bytes).has_value());
    EXPECT_EQ(fromOutside({}), juce::String());
    EXPECT_EQ(exactlyFromOutside({}), juce::String());
}

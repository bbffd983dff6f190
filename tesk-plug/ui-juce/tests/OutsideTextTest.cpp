/*
 * Tests the helpers that turn bytes from outside sources into juce::String. A table of valid and
 * broken UTF-8 inputs checks three helpers: isValidUtf8; the lossy fromOutside, which swaps each
 * broken part for a replacement character; and exactlyFromOutside, which gives a string only when
 * nothing needed replacing. Further tests cover NUL bytes, appendUtf8's shortest-form encoding of
 * single code points, and readFile's refusal of files that are not regular or are past a byte
 * limit.
 */
#include <tesk_ui_kit/tesk_ui_kit.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include <sys/stat.h>

namespace
{
using namespace std::string_view_literals;
using namespace tesk::ui::text;

// The three UTF-8 bytes that fromOutside puts in place of each broken part. The code-point test
// below pairs these bytes with 0xFFFD.
const std::string kFFFD = "\xEF\xBF\xBD";

// Returns the string's UTF-8 bytes, so results can be compared byte for byte.
std::string bytesOf(const juce::String& text)
{
    return text.toStdString();
}

// One input: a label for failure output, the raw bytes, whether they are valid UTF-8, and the
// exact bytes fromOutside must give.
struct Case
{
    const char* what;
    std::string_view bytes;
    bool valid;
    std::string shown;
};

// A sequence cut short becomes one replacement, as in the cut-at-the-end case, which gains a
// single one. Each byte of an overlong form, a surrogate or a value past the top becomes its own
// replacement: the three-byte overlong case becomes three.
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
        // Whatever the input, the lossy result must pass JUCE's own UTF-8 check.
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
    // The sv literal keeps all 8 bytes including the NUL. A plain C string would end after "Pad".
    const auto bytes = "Pad\0Evil"sv;

    // A NUL is valid UTF-8. Still, fromOutside replaces it so nothing after it is lost, and
    // exactlyFromOutside refuses it.
    EXPECT_TRUE(isValidUtf8(bytes));
    EXPECT_EQ(bytesOf(fromOutside(bytes)), "Pad" + kFFFD + "Evil");
    EXPECT_FALSE(exactlyFromOutside(bytes).has_value());
    // Empty input gives an empty string from both helpers. The exact one is a present empty value,
    // not nullopt.
    EXPECT_EQ(fromOutside({}), juce::String());
    EXPECT_EQ(exactlyFromOutside({}), juce::String());
}

TEST(OutsideText, CodePointsAreWrittenInTheirShortestForm)
{
    // Values on each side of every length boundary (0x7F/0x80, 0x7FF/0x800, 0xFFFD/0x10000) and
    // the highest code point, 0x10FFFF.
    const std::pair<char32_t, std::string> cases[] = {
        {U'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFD, kFFFD},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F3B9, "\xF0\x9F\x8E\xB9"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };

    for (const auto& [codePoint, expected] : cases)
    {
        // Starts from "x" to show that appendUtf8 appends to the string rather than replacing it.
        std::string out = "x";
        appendUtf8(out, codePoint);
        EXPECT_EQ(out, "x" + expected) << std::hex << static_cast<unsigned>(codePoint);
        EXPECT_TRUE(isValidUtf8WithoutNul(out));
    }

    // Unlike isValidUtf8, the WithoutNul check refuses a NUL. It also refuses an overlong form.
    EXPECT_FALSE(isValidUtf8WithoutNul("Pad\0"sv));
    EXPECT_FALSE(isValidUtf8WithoutNul("\xC0\xAF"sv));
}

// A file is read only as a regular file and only up to its limit; a UTF-8 byte-order mark
// is no part of the text.
TEST(OutsideText, FilesAreReadWhenRegularAndWithinTheLimit)
{
    // getNonexistentChildFile picks a name not yet taken, so reruns do not collide.
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("outside-text", "");
    ASSERT_TRUE(folder.createDirectory().wasOk());
    const auto write = [&folder](const char* name, std::string_view bytes) {
        const auto file = folder.getChildFile(name);
        file.create();
        // appendData writes the bytes exactly, including the byte-order mark and the empty case.
        file.appendData(bytes.data(), bytes.size());
        return file;
    };

    EXPECT_EQ(readFile(write("plain", "<a/>"), 4), "<a/>");
    // The limit of 7 counts the 3-byte mark plus the 4 bytes of text. The mark is then left out of
    // the result.
    EXPECT_EQ(readFile(write("marked", "\xEF\xBB\xBF<a/>"), 7), "<a/>");
    EXPECT_EQ(readFile(write("empty", ""), 4), "");
    // Five bytes against a limit of 4 gives nothing, not a cut-down text.
    EXPECT_EQ(readFile(write("long", "<a/> "), 4), std::nullopt);
    EXPECT_EQ(readFile(folder.getChildFile("missing"), 4), std::nullopt);
    // A folder is not a regular file, so it reads as nothing.
    EXPECT_EQ(readFile(folder, 4), std::nullopt);

    const auto pipe = folder.getChildFile("pipe");
    ASSERT_EQ(mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ(readFile(pipe, 4), std::nullopt) << "a named pipe would wait for a writer";

    folder.deleteRecursively();
}

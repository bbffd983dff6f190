/*
 * Checks SettingsIO, which keeps the editor width, theme, dismissed update version and preset
 * author as sections of one settings.json in a per-user product folder. It also checks
 * ThemeConfig::fromVar, which reads the theme section, and the adapter that stores the ignored
 * update version through SettingsIO. Each fixture test runs with a TemporaryHome, and the product
 * folder resolves under its folder. A save rewrites only its own section and keeps the others and
 * their order, while refusing to write what the next read would reject. A load treats a missing,
 * corrupt, over-limit or wrongly typed file or section as defaults, and a save after such a file
 * rewrites it from scratch.
 */
#include "SettingsIO.h"
#include "SettingsIgnoredVersionStore.h"
#include "TemporaryHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using shaper::theme::ThemeConfig;
namespace SettingsIO = shaper::SettingsIO;

struct SettingsFixture : testing::Test
{
    // Writes exactly the given bytes, so tests can plant corrupt, empty or hand-formatted files.
    void writeSettings(const std::string& bytes)
    {
        // replaceWithData would delete the file for empty content.
        const auto file = SettingsIO::settingsFile();
        // The folder is made first, and the file is deleted and created before appendData, so an
        // empty string still leaves an empty file.
        ASSERT_TRUE(SettingsIO::productDir().createDirectory().wasOk());
        file.deleteFile();
        ASSERT_TRUE(file.create().wasOk());
        ASSERT_TRUE(file.appendData(bytes.data(), bytes.size()));
    }

    // Reads back with JUCE's own parser, so tests see what JUCE would make of the saved file.
    juce::var readSettings() const { return juce::JSON::parse(SettingsIO::settingsFile()); }

    // Returns property names in stored order, or an empty list for a var that is not an object.
    static juce::StringArray memberNames(const juce::var& object)
    {
        juce::StringArray names;

        if (auto* dynamic = object.getDynamicObject())
            for (const auto& property : dynamic->getProperties())
                names.add(property.name.toString());

        return names;
    }

    // Provides the temporary folder that every path below resolves under.
    TemporaryHome home;
};

TEST_F(SettingsFixture, ProductFolderLiesInTheUserApplicationDataFolder)
{
    const auto expected = home.folder.getChildFile(".config/Application Support/Teskworks/tesk-shaper");
    EXPECT_EQ(SettingsIO::productDir(), expected);
    EXPECT_EQ(SettingsIO::settingsFile(), expected.getChildFile("settings.json"));
    EXPECT_EQ(SettingsIO::defaultStateFile(), expected.getChildFile("default-state.xml"));
    // Only the path is computed; nothing on disk may be created by asking for it.
    EXPECT_FALSE(expected.exists()) << "locating the folder must not create it";
}

TEST_F(SettingsFixture, MissingFileReadsAsDefaultsAndTheFirstSaveCreatesIt)
{
    // With no file, the width reads as 0, the strings as empty and the theme as the default.
    EXPECT_TRUE(SettingsIO::loadThemeConfig().isDefault());
    EXPECT_EQ(SettingsIO::loadEditorWidth(), 0);
    EXPECT_EQ(SettingsIO::loadDismissedUpdate(), "");
    EXPECT_EQ(SettingsIO::loadPresetAuthor(), "");

    ASSERT_TRUE(SettingsIO::saveEditorWidth(1200));

    const auto root = readSettings();
    // The first save creates the file with only its own section.
    EXPECT_EQ(memberNames(root), juce::StringArray("window"));
    EXPECT_EQ(memberNames(root["window"]), juce::StringArray("width"));
    EXPECT_EQ(static_cast<int>(root["window"]["width"]), 1200);
    EXPECT_EQ(SettingsIO::loadEditorWidth(), 1200);
}

TEST_F(SettingsFixture, FileIsMultiLineWithCrLfLineEnds)
{
    ASSERT_TRUE(SettingsIO::saveThemeConfig(ThemeConfig()));
    ASSERT_TRUE(SettingsIO::savePresetAuthor("Ana"));

    juce::MemoryBlock bytes;
    ASSERT_TRUE(SettingsIO::settingsFile().loadFileAsData(bytes));
    const auto text = bytes.toString();

    EXPECT_TRUE(text.contains("\r\n"));
    EXPECT_EQ(text.replace("\r\n", "").indexOfChar('\n'), -1) << "a bare line feed";
    EXPECT_EQ(text.replace("\r\n", "").indexOfChar('\r'), -1) << "a bare carriage return";
    // A first byte of 0xEF would start a UTF-8 byte-order mark.
    EXPECT_NE(static_cast<juce::uint8>(bytes[0]), 0xef) << "no byte-order mark";
}

TEST_F(SettingsFixture, SavingOneSectionKeepsTheOthersInTheirPlace)
{
    // The theme section holds an unknown member "extra"; saving presets must leave it and every
    // other section untouched, and append presets at the end.
    writeSettings(R"({"theme": {"low": "ff112233", "mid": "ff445566", "high": "ff778899", "mode": "light", "extra": 1},
                      "window": {"width": 900},
                      "custom": [1, 2, 3]})");

    ASSERT_TRUE(SettingsIO::savePresetAuthor("Ana"));

    const auto root = readSettings();
    EXPECT_EQ(memberNames(root), juce::StringArray("theme", "window", "custom", "presets"));
    EXPECT_EQ(memberNames(root["theme"]), juce::StringArray("low", "mid", "high", "mode", "extra"));
    EXPECT_EQ(root["theme"]["mode"].toString(), "light");
    EXPECT_EQ(static_cast<int>(root["window"]["width"]), 900);
    EXPECT_EQ(juce::JSON::toString(root["custom"], true), "[1, 2, 3]");
    EXPECT_EQ(SettingsIO::loadPresetAuthor(), "Ana");
}

TEST_F(SettingsFixture, SavingASectionReplacesItWhole)
{
    // Each section holds a stale member that the next save of that section must drop.
    writeSettings(R"({"update": {"dismissedVersion": "2026.01.1", "stale": true},
                      "presets": {"author": "Old", "stale": true},
                      "window": {"width": 700, "stale": true}})");

    ASSERT_TRUE(SettingsIO::saveDismissedUpdate("2026.10.5"));
    ASSERT_TRUE(SettingsIO::savePresetAuthor("New"));
    ASSERT_TRUE(SettingsIO::saveEditorWidth(1100));

    const auto root = readSettings();
    EXPECT_EQ(memberNames(root["update"]), juce::StringArray("dismissedVersion"));
    EXPECT_EQ(memberNames(root["presets"]), juce::StringArray("author"));
    EXPECT_EQ(memberNames(root["window"]), juce::StringArray("width"));
    EXPECT_EQ(SettingsIO::loadDismissedUpdate(), "2026.10.5");
    EXPECT_EQ(SettingsIO::loadPresetAuthor(), "New");
    EXPECT_EQ(SettingsIO::loadEditorWidth(), 1100);
}

TEST_F(SettingsFixture, EditorWidthReadsThroughVarConversion)
{
    struct Case
    {
        const char* json;
        int width;
    };

    // The width goes through var-to-int conversion: a numeric string reads as its number, 1024.75
    // truncates to 1024, and a leading number is taken from " -12px". Values outside int clamp to
    // its min or max, and a window that is not an object, or has no width, gives 0.
    const Case cases[]{
        {R"({"window": {"width": 900}})", 900},
        {R"({"window": {"width": "900"}})", 900},
        {R"({"window": {"width": 1024.75}})", 1024},
        {R"({"window": 5})", 0},
        {R"({"window": "wide"})", 0},
        {R"({"window": {}})", 0},
        {R"({"window": {"height": 600}})", 0},
        {R"({"window": {"width": 1e300}})", std::numeric_limits<int>::max()},
        {R"({"window": {"width": -1e300}})", std::numeric_limits<int>::min()},
        {R"({"window": {"width": 5000000000}})", std::numeric_limits<int>::max()},
        {R"({"window": {"width": -4294966396}})", std::numeric_limits<int>::min()},
        // JUCE's reader would wrap these around (1000, 10, 1215752191) or negate INT_MIN.
        {R"({"window": {"width": 18446744073709552616}})", std::numeric_limits<int>::max()},
        {R"({"window": {"width": 1e4294967297}})", std::numeric_limits<int>::max()},
        {R"({"window": {"width": "99999999999"}})", std::numeric_limits<int>::max()},
        {R"({"window": {"width": "-2147483648"}})", std::numeric_limits<int>::min()},
        {R"({"window": {"width": " -12px"}})", -12},
    };

    for (const auto& c : cases)
    {
        writeSettings(c.json);
        EXPECT_EQ(SettingsIO::loadEditorWidth(), c.width) << c.json;
    }
}

TEST_F(SettingsFixture, SectionsThatAreNotObjectsReadAsMissing)
{
    // Each section has the wrong type, so every load falls back to its default.
    writeSettings(R"({"update": "2026.01.1", "presets": ["Ana"], "theme": "light"})");

    EXPECT_EQ(SettingsIO::loadDismissedUpdate(), "");
    EXPECT_EQ(SettingsIO::loadPresetAuthor(), "");
    EXPECT_TRUE(SettingsIO::loadThemeConfig().isDefault());
}

TEST_F(SettingsFixture, CorruptFileReadsAsEmptyAndIsReplacedByTheNextSave)
{
    // 10,000 nested arrays exceed the reader's depth limit, so the whole file is refused even
    // though its window section is valid.
    const std::string deep = "{\"window\": {\"width\": 900}, \"deep\": " + std::string(10000, '[') + std::string(10000, ']') + "}";

    // An unterminated object, an array root, a string root, an empty file, invalid bytes, a UTF-8
    // lead byte without its continuation, and excessive depth.
    for (const auto& corrupt : std::vector<std::string>{"{\"window\": {\"width\": 900", "[1, 2]", "\"text\"", "",
                                                         "\xff\xfe garbage", "{\"window\": {\"width\": 900, \"x\": \"\xC3\"}}",
                                                         deep})
    {
        writeSettings(corrupt);

        EXPECT_EQ(SettingsIO::loadEditorWidth(), 0) << corrupt;
        EXPECT_TRUE(SettingsIO::loadThemeConfig().isDefault()) << corrupt;

        ASSERT_TRUE(SettingsIO::savePresetAuthor("Ana"));
        EXPECT_EQ(memberNames(readSettings()), juce::StringArray("presets")) << corrupt;
        // The save writes a fresh file holding only presets, well under 100 bytes.
        EXPECT_LT(SettingsIO::settingsFile().getSize(), 100) << corrupt;
    }
}

// The multi-line form indents every level: 600 arrays 30 deep, 40 KB of them, would be
// written as 1.4 MB, and grow on with every save that copies them again.
TEST_F(SettingsFixture, NestedContentCannotMakeSavesGrow)
{
    std::string nests;
    for (int i = 0; i < 600; ++i)
        nests += std::string(30, '[') + std::string(30, ']') + ",";

    // 600 runs of 30-deep arrays stay within the reader's limits, so the presets section still
    // reads.
    writeSettings("{\"presets\": {\"author\": \"Ana\"}, \"deep\": [" + nests + "0]}");
    EXPECT_EQ(SettingsIO::loadPresetAuthor(), "Ana") << "within the limits the file reads";

    ASSERT_TRUE(SettingsIO::saveEditorWidth(900));
    // After the save only the window section remains and the file is under 100 bytes, so the
    // nested content is not copied forward.
    EXPECT_EQ(memberNames(readSettings()), juce::StringArray("window"));
    EXPECT_LT(SettingsIO::settingsFile().getSize(), 100);
}

// JUCE writes a character outside the Basic Multilingual Plane as a surrogate pair and
// its reader would not join the pair again.
TEST_F(SettingsFixture, CharactersOutsideTheBasicPlaneSurviveOtherSaves)
{
    // The author is followed by two saves of other sections, each of which reads and rewrites the
    // whole file.
    const auto author = juce::String::fromUTF8("Ann \xF0\x9F\x8E\xB9");
    ASSERT_TRUE(SettingsIO::savePresetAuthor(author));
    ASSERT_TRUE(SettingsIO::saveEditorWidth(900));
    ASSERT_TRUE(SettingsIO::saveThemeConfig(ThemeConfig()));

    EXPECT_EQ(SettingsIO::loadPresetAuthor(), author);
}

// JUCE reads a number past the range of a double as infinity and writes infinity as null.
TEST_F(SettingsFixture, NumbersPastTheDoubleRangeStayNumbersThroughOtherSaves)
{
    // 1e400, -1e309 and 1 followed by 400 zeros are past the double range, while 1.7e308 is inside
    // it.
    writeSettings(R"({"x": {"big": 1e400, "small": -1e309, "long": 1)" + std::string(400, '0') +
                  R"(, "fine": 1.7e308}})");

    for (int save = 0; save < 2; ++save)
    {
        ASSERT_TRUE(SettingsIO::saveEditorWidth(900 + save));

        const auto x = readSettings()["x"];
        for (const auto* name : {"big", "small", "long", "fine"})
        {
            EXPECT_TRUE(x[name].isDouble()) << name << " after save " << save;
            EXPECT_TRUE(std::isfinite(static_cast<double>(x[name]))) << name << " after save " << save;
        }

        // After each of two saves the out-of-range values are finite doubles beyond ±1.79e308, and
        // 1.7e308 comes back exactly.
        EXPECT_GT(static_cast<double>(x["big"]), 1.79e308);
        EXPECT_LT(static_cast<double>(x["small"]), -1.79e308);
        EXPECT_GT(static_cast<double>(x["long"]), 1.79e308);
        EXPECT_EQ(static_cast<double>(x["fine"]), 1.7e308);
    }
}

// The first round writes values with awkward content: a half-alpha colour, quotes, a backslash, a
// tab and multi-byte UTF-8. The second saves what it loads back, and the bytes must be identical,
// so neither loading nor saving changes the file.
TEST_F(SettingsFixture, SavingTheSameValuesWritesTheSameBytes)
{
    ThemeConfig theme;
    theme.low = juce::Colour(0x80123456u);
    ASSERT_TRUE(SettingsIO::saveThemeConfig(theme));
    ASSERT_TRUE(SettingsIO::saveDismissedUpdate("2026.10.1"));
    ASSERT_TRUE(SettingsIO::savePresetAuthor(juce::String::fromUTF8("\xC3\x89mile \xF0\x9F\x8E\xB9 \"Q\" \\ \t")));
    ASSERT_TRUE(SettingsIO::saveEditorWidth(1234));
    juce::MemoryBlock written;
    ASSERT_TRUE(SettingsIO::settingsFile().loadFileAsData(written));

    ASSERT_TRUE(SettingsIO::savePresetAuthor(SettingsIO::loadPresetAuthor()));
    ASSERT_TRUE(SettingsIO::saveThemeConfig(SettingsIO::loadThemeConfig()));
    ASSERT_TRUE(SettingsIO::saveEditorWidth(SettingsIO::loadEditorWidth()));
    ASSERT_TRUE(SettingsIO::saveDismissedUpdate(SettingsIO::loadDismissedUpdate()));
    juce::MemoryBlock rewritten;
    ASSERT_TRUE(SettingsIO::settingsFile().loadFileAsData(rewritten));

    EXPECT_EQ(rewritten, written);
}

// A save the next read would refuse loses every setting; it writes nothing instead.
TEST_F(SettingsFixture, ASectionTheReaderWouldRefuseIsNotWritten)
{
    struct Case
    {
        const char* what;
        int authorBytes;
        bool saved;
    };

    // A 200 KiB author is saved and a 300 KiB one is refused. After a refused save, save returns
    // false, the file is byte for byte as before, and every other setting still loads.
    for (const auto& c : {Case{"200 KiB", 200 * 1024, true}, Case{"300 KiB", 300 * 1024, false}})
    {
        ThemeConfig light;
        light.dark = false;
        ASSERT_TRUE(SettingsIO::saveThemeConfig(light));
        ASSERT_TRUE(SettingsIO::saveEditorWidth(1224));
        ASSERT_TRUE(SettingsIO::saveDismissedUpdate("2026.10.1"));
        ASSERT_TRUE(SettingsIO::savePresetAuthor("Ana"));
        juce::MemoryBlock before;
        ASSERT_TRUE(SettingsIO::settingsFile().loadFileAsData(before));

        const auto author = juce::String::repeatedString("m", c.authorBytes);
        EXPECT_EQ(SettingsIO::savePresetAuthor(author), c.saved) << c.what;
        EXPECT_EQ(SettingsIO::loadPresetAuthor(), c.saved ? author : juce::String("Ana")) << c.what;
        EXPECT_FALSE(SettingsIO::loadThemeConfig().dark) << c.what;
        EXPECT_EQ(SettingsIO::loadEditorWidth(), 1224) << c.what;
        EXPECT_EQ(SettingsIO::loadDismissedUpdate(), "2026.10.1") << c.what;

        if (!c.saved)
        {
            juce::MemoryBlock after;
            ASSERT_TRUE(SettingsIO::settingsFile().loadFileAsData(after));
            EXPECT_EQ(after, before) << c.what << ": the file is left as it was";
        }
    }
}

// .config exists as a plain file, so the product folder cannot be made below it: both saves return
// false and the width loads as its default.
TEST_F(SettingsFixture, SaveFailsWhenTheFolderCannotBeCreated)
{
    // A plain file where the configuration folder should be.
    ASSERT_TRUE(home.folder.getChildFile(".config").replaceWithText("not a folder"));

    EXPECT_FALSE(SettingsIO::saveEditorWidth(1200));
    EXPECT_FALSE(SettingsIO::saveThemeConfig(ThemeConfig()));
    EXPECT_EQ(SettingsIO::loadEditorWidth(), 0);
}

TEST_F(SettingsFixture, ThemeRoundTripsThroughTheFile)
{
    ThemeConfig theme;
    theme.low = juce::Colour(0x80123456u);
    theme.mid = juce::Colour(0xffabcdefu);
    // An alpha of 0x01 is nearly transparent yet is kept, while a zero alpha falls back to the
    // default. Colours are written as eight lowercase hex digits with alpha first.
    theme.high = juce::Colour(0x01000000u);
    theme.dark = false;

    ASSERT_TRUE(SettingsIO::saveThemeConfig(theme));

    const auto section = readSettings()["theme"];
    EXPECT_EQ(memberNames(section), juce::StringArray("low", "mid", "high", "mode"));
    EXPECT_EQ(section["low"].toString(), "80123456");
    EXPECT_EQ(section["mid"].toString(), "ffabcdef");
    EXPECT_EQ(section["high"].toString(), "01000000");
    EXPECT_EQ(section["mode"].toString(), "light");

    const auto loaded = SettingsIO::loadThemeConfig();
    EXPECT_EQ(loaded.low, theme.low);
    EXPECT_EQ(loaded.mid, theme.mid);
    EXPECT_EQ(loaded.high, theme.high);
    EXPECT_FALSE(loaded.dark);
}

TEST(ThemeConfig, DefaultsAndIsDefault)
{
    const ThemeConfig theme;
    // The default band colours, with dark mode; isDefault is false as soon as any one field
    // differs.
    EXPECT_EQ(theme.low.getARGB(), 0xff1a73ffu);
    EXPECT_EQ(theme.mid.getARGB(), 0xffff2d78u);
    EXPECT_EQ(theme.high.getARGB(), 0xff00cc44u);
    EXPECT_TRUE(theme.dark);
    EXPECT_TRUE(theme.isDefault());

    auto light = theme;
    light.dark = false;
    EXPECT_FALSE(light.isDefault());

    auto recoloured = theme;
    recoloured.high = juce::Colour(0xff00cc45u);
    EXPECT_FALSE(recoloured.isDefault());
}

TEST(ThemeConfig, BandColoursNeedANonZeroAlphaByte)
{
    struct Case
    {
        const char* value; // JSON value of "low"
        juce::uint32 expected;
    };

    // The fallback equals the default low colour. A value is used only if it is a string of eight
    // hex digits, trimmed and in either case, with a non-zero alpha byte.
    constexpr juce::uint32 fallback = 0xff1a73ffu;
    const Case cases[]{
        {R"("ff102030")", 0xff102030u},
        {R"("  FF00FF00  ")", 0xff00ff00u},
        {R"("01000000")", 0x01000000u},
        {R"("1a73ff")", fallback},   // no alpha byte
        {R"("00ff0000")", fallback}, // fully transparent
        {R"("   ")", fallback},
        {R"("")", fallback},
        {R"(4278190335)", fallback}, // a number, not a colour text
        {R"(null)", fallback},
    };

    for (const auto& c : cases)
    {
        const auto json = juce::String(R"({"low": )") + c.value + "}";
        EXPECT_EQ(ThemeConfig::fromVar(juce::JSON::parse(json)).low.getARGB(), c.expected) << c.value;
    }
}

TEST(ThemeConfig, ModeIsReadTrimmedAndCaseInsensitive)
{
    struct Case
    {
        const char* json;
        bool dark;
    };

    // Only "light", trimmed and in any case, selects the light theme; any other string, a number
    // or a missing mode leaves dark.
    const Case cases[]{
        {R"({"mode": "light"})", false}, {R"({"mode": "Light"})", false}, {R"({"mode": " LIGHT "})", false},
        {R"({"mode": "dark"})", true},   {R"({"mode": "dim"})", true},    {R"({"mode": 0})", true},
        {R"({})", true},
    };

    for (const auto& c : cases)
        EXPECT_EQ(ThemeConfig::fromVar(juce::JSON::parse(c.json)).dark, c.dark) << c.json;
}

TEST(ThemeConfig, AValueThatIsNotAnObjectGivesTheDefaults)
{
    // A void var, a string, a number and an array all give the full default theme.
    for (const auto& value : {juce::var(), juce::var("light"), juce::var(3), juce::JSON::parse("[\"ff000000\"]")})
        EXPECT_TRUE(ThemeConfig::fromVar(value).isDefault()) << juce::JSON::toString(value, true);
}

TEST_F(SettingsFixture, IgnoredVersionStoreKeepsTheVersionInTheSettingsFile)
{
    shaper::SettingsIgnoredVersionStore store;
    // The store is used through its interface, as the update checker would use it.
    tesk::ui::update::IgnoredVersionStore& asInterface = store;

    EXPECT_EQ(asInterface.load(), "");

    asInterface.save("2026.10.1-\xc3\xa9");
    EXPECT_EQ(SettingsIO::loadDismissedUpdate(), juce::String::fromUTF8("2026.10.1-\xc3\xa9"));
    // A fresh store reads the saved version back, so the value lives in the settings file and not
    // in the instance.
    EXPECT_EQ(shaper::SettingsIgnoredVersionStore().load(), "2026.10.1-\xc3\xa9");
}
} // namespace

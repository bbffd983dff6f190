/*
 * Checks the curve file writer and reader against files kept in a temporary home folder. The tests
 * cover saved layout, round trips, the plain-language error for each kind of bad or missing file,
 * clamping and defaulting of coordinates, the cap on points read, stable ordering and names taken
 * from the file name. gtest builds a fresh CurveFileFixture for each test, so each test gets its
 * own TemporaryHome. Its helpers write raw bytes, or a curve JSON object around a given points
 * array. The last test, which uses no fixture, covers base-name sanitizing.
 */
#include "CurveIO.h"
#include "SettingsIO.h"
#include "TemporaryHome.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
namespace CurveIO = shaper::CurveIO;
using shaper::shapes::Point;

struct CurveFileFixture : testing::Test
{
    // Deletes any earlier file first so appendData starts from empty. The EXPECTs flag setup
    // failures without stopping the test.
    juce::File write(const std::string& bytes, const juce::String& name = "curve.tkshaper")
    {
        // replaceWithData would delete the file for empty content.
        const auto file = home.folder.getChildFile(name);
        file.deleteFile();
        EXPECT_TRUE(file.create().wasOk());
        EXPECT_TRUE(file.appendData(bytes.data(), bytes.size()));
        return file;
    }

    // The name is spliced in as raw JSON, so callers pass it with its quotes. With the default
    // name and points text [{"x": 0}] this gives a complete object with type, version 1, name
    // "Test" and the points.
    juce::File writeCurve(const juce::String& pointsJson, const juce::String& name = "\"Test\"")
    {
        const auto json = R"({"type": "tkshaper.curve", "version": 1, "name": )" + name + R"(, "points": )" + pointsJson + "}";
        return write(json.toStdString());
    }

    // Collects the x values in loaded order, so a whole ordering can be compared in one EXPECT_EQ.
    static std::vector<float> xs(const CurveIO::LoadResult& result)
    {
        std::vector<float> values;
        for (const auto& point : result.points)
            values.push_back(point.x);
        return values;
    }

    TemporaryHome home;
};

// EXPECT_FLOAT_EQ allows a few units in the last place, so floats that went through text and back
// still compare equal.
void expectPoint(const Point& actual, float x, float y, float c)
{
    EXPECT_FLOAT_EQ(actual.x, x);
    EXPECT_FLOAT_EQ(actual.y, y);
    EXPECT_FLOAT_EQ(actual.c, c);
}

// Asking for the folder must also create it on disk.
TEST_F(CurveFileFixture, CurvesFolderLiesInTheProductFolderAndIsCreated)
{
    const auto folder = CurveIO::curvesDirectory();
    EXPECT_EQ(folder, shaper::SettingsIO::productDir().getChildFile("curves"));
    EXPECT_TRUE(folder.isDirectory());
}

// The points are saved out of x order to show that load sorts them. The error starts as "stale" to
// show that a successful save clears it.
TEST_F(CurveFileFixture, SavedCurveLoadsBackWithItsNameAndPoints)
{
    const std::vector<Point> points{{0.0f, 0.25f, 0.5f}, {0.4f, 1.0f, -1.0f}, {0.1234567f, 0.0f, 0.0f}};
    const auto file = CurveIO::curvesDirectory().getChildFile("Pump.tkshaper");
    juce::String error = "stale";

    ASSERT_TRUE(CurveIO::save(points, juce::String::fromUTF8("Pump \xe2\x80\x94 slow"), file, error));
    EXPECT_TRUE(error.isEmpty());

    const auto result = CurveIO::load(file);
    ASSERT_TRUE(result.success) << result.error;
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_EQ(result.name, juce::String::fromUTF8("Pump \xe2\x80\x94 slow"));
    ASSERT_EQ(result.points.size(), 3u);
    expectPoint(result.points[0], 0.0f, 0.25f, 0.5f);
    expectPoint(result.points[1], 0.1234567f, 0.0f, 0.0f); // sorted by x on load
    expectPoint(result.points[2], 0.4f, 1.0f, -1.0f);
}

// The a/b parent folders do not exist yet, so this also checks that save creates them.
TEST_F(CurveFileFixture, SavedFileHasTheDocumentedLayout)
{
    const auto file = home.folder.getChildFile("a/b/layout.tkshaper");
    juce::String error;
    ASSERT_TRUE(CurveIO::save({{0.5f, 0.25f, 0.0f}, {0.2f, 1.0f, 1.0f}, {3.0f, -1.0f, 0.0f}}, "Layout", file, error))
        << error;

    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    const auto text = bytes.toString();
    // Every line break must be CRLF: once all CRLF pairs are removed, no bare LF may remain.
    EXPECT_TRUE(text.contains("\r\n"));
    EXPECT_EQ(text.replace("\r\n", "").indexOfChar('\n'), -1);

    const auto root = juce::JSON::parse(text);
    ASSERT_TRUE(root.isObject());

    juce::StringArray keys;
    for (const auto& property : root.getDynamicObject()->getProperties())
        keys.add(property.name.toString());
    // Compares key order as parsed, so the writer must emit type, version, name and points in that
    // order.
    EXPECT_EQ(keys, juce::StringArray("type", "version", "name", "points"));

    EXPECT_EQ(root["type"].toString(), "tkshaper.curve");
    // The version must be written as an integer literal, not as 1.0 or a string.
    EXPECT_TRUE(root["version"].isInt());
    EXPECT_EQ(static_cast<int>(root["version"]), 1);
    EXPECT_EQ(root["name"].toString(), "Layout");

    // Saved as given: no sorting, clamping or count limit on the way out.
    const auto* points = root["points"].getArray();
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(points->size(), 3);
    EXPECT_DOUBLE_EQ(static_cast<double>((*points)[0]["x"]), 0.5);
    EXPECT_DOUBLE_EQ(static_cast<double>((*points)[2]["x"]), 3.0);
    EXPECT_DOUBLE_EQ(static_cast<double>((*points)[2]["y"]), -1.0);

    juce::StringArray pointKeys;
    for (const auto& property : (*points)[0].getDynamicObject()->getProperties())
        pointKeys.add(property.name.toString());
    EXPECT_EQ(pointKeys, juce::StringArray("x", "y", "c"));
}

// An empty point list fails before anything is created.
TEST_F(CurveFileFixture, SaveOfNoPointsWritesNothing)
{
    const auto file = home.folder.getChildFile("empty.tkshaper");
    juce::String error;

    EXPECT_FALSE(CurveIO::save({}, "Empty", file, error));
    EXPECT_EQ(error, "There are no breakpoints to save.");
    EXPECT_FALSE(file.exists());
}

// Two failures: the parent path runs through a regular file, so the folder cannot be made; then
// the target path is an existing non-empty folder, so the file cannot be written.
TEST_F(CurveFileFixture, SaveReportsFoldersAndFilesItCannotWrite)
{
    const auto blocker = home.folder.getChildFile("blocker");
    ASSERT_TRUE(blocker.replaceWithText("a file, not a folder"));
    juce::String error;

    const auto inBlockedFolder = blocker.getChildFile("sub/curve.tkshaper");
    EXPECT_FALSE(CurveIO::save({{0.0f, 1.0f, 0.0f}}, "X", inBlockedFolder, error));
    EXPECT_EQ(error, "Could not create " + inBlockedFolder.getParentDirectory().getFullPathName());

    const auto folderInTheWay = home.folder.getChildFile("taken.tkshaper");
    ASSERT_TRUE(folderInTheWay.createDirectory().wasOk());
    ASSERT_TRUE(folderInTheWay.getChildFile("keep").replaceWithText("keeps the folder from being replaced"));
    EXPECT_FALSE(CurveIO::save({{0.0f, 1.0f, 0.0f}}, "X", folderInTheWay, error));
    EXPECT_EQ(error, "Could not write " + folderInTheWay.getFullPathName());
}

// Table-driven: each case names its input, the raw file content and the exact error expected.
TEST_F(CurveFileFixture, LoadFailuresAreReportedInPlainWords)
{
    struct Case
    {
        const char* what;
        std::string content;
        const char* error;
    };

    const char* unreadable = "Not a valid .tkshaper file (unreadable JSON).";
    const char* wrongType = "Not an Tesk Shaper curve file.";
    const char* newer = "This curve was saved by a newer version of Tesk Shaper.";
    const char* noPoints = "That curve file has no breakpoints.";
    const char* noUsable = "That curve file has no usable breakpoints.";
    const std::string type = R"("type": "tkshaper.curve")";

    // Order matters where two faults overlap. Any version that is not 1, including the text "3"
    // and numbers past int or int64 range, reads as newer, while bad or empty points give one of
    // the two no-breakpoints errors.
    const std::vector<Case> cases{
        {"a JSON array", "[1, 2]", unreadable},
        {"broken JSON", "{\"type\": ", unreadable},
        {"an empty file", "", unreadable},
        {"binary noise", "\xff\xfe\x00\x01", unreadable},
        {"no type", R"({"points": [{"x": 0}]})", wrongType},
        {"another type", R"({"type": "tkshaper.preset", "points": [{"x": 0}]})", wrongType},
        {"type in other case", R"({"type": "TKSHAPER.CURVE", "points": [{"x": 0}]})", wrongType},
        {"version 2", "{" + type + R"(, "version": 2, "points": [{"x": 0}]})", newer},
        {"version as text", "{" + type + R"(, "version": "3", "points": [{"x": 0}]})", newer},
        {"huge version", "{" + type + R"(, "version": 1e300, "points": [{"x": 0}]})", newer},
        {"version past int", "{" + type + R"(, "version": 4294967296, "points": [{"x": 0}]})", newer},
        {"no points", "{" + type + "}", noPoints},
        {"points not an array", "{" + type + R"(, "points": {"x": 0}})", noPoints},
        {"empty points", "{" + type + R"(, "points": []})", noPoints},
        {"no point objects", "{" + type + R"(, "points": [1, "x", [0.5], null]})", noUsable},
        // JUCE's reader would run out of stack, read past the text, or wrap the version round to 1.
        {"80,000 levels", "{" + type + R"(, "points": )" + std::string(80000, '[') + std::string(80000, ']') + "}",
         unreadable},
        {"broken UTF-8 in the name", "{" + type + ", \"name\": \"\xE2\x82\", \"points\": [{\"x\": 0}]}", unreadable},
        {"version past int64", "{" + type + R"(, "version": 18446744073709551617, "points": [{"x": 0}]})", newer},
    };

    // Every case reuses the default file name; write deletes the previous file first.
    for (const auto& c : cases)
    {
        const auto result = CurveIO::load(write(c.content));
        EXPECT_FALSE(result.success) << c.what;
        EXPECT_EQ(result.error, c.error) << c.what;
        // A failed load must also leave the point list empty.
        EXPECT_TRUE(result.points.empty()) << c.what;
    }

    const auto missing = home.folder.getChildFile("missing.tkshaper");
    const auto result = CurveIO::load(missing);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, "File not found: " + missing.getFullPathName());

    // A folder at the path gets the same not-found error as a missing file.
    EXPECT_EQ(CurveIO::load(home.folder).error, "File not found: " + home.folder.getFullPathName())
        << "a folder is not a curve file";
}

// A curve without a version field is read as version 1 and loads.
TEST_F(CurveFileFixture, MissingVersionCountsAsTheFirst)
{
    const auto result = CurveIO::load(write(R"({"type": "tkshaper.curve", "points": [{"x": 0.5}]})"));
    EXPECT_TRUE(result.success) << result.error;
}

// Defaults are x 0, y 1 and c 0; x and y clamp to 0..1 and c clamps to -1..1. Worked trace:
// 1.5/-0.2 gives (1,0,0); text "0.5" gives (0,1,0); c -4 gives (0.25,0.5,-1); booleans with c 3
// give (0,1,1); integers give (1,0,0.5). The three non-objects are dropped, and the x-sort keeps
// file order within x 0 and within x 1.
TEST_F(CurveFileFixture, CoordinatesAreClampedAndOnlyNumbersCount)
{
    const auto result = CurveIO::load(writeCurve(R"([
        {"x": 1.5, "y": -0.2},
        {"x": "0.5"},
        {"x": 0.25, "y": 0.5, "c": -4},
        {"x": true, "y": false, "c": 3},
        {"x": 1, "y": 0, "c": 0.5},
        "skipped", 7, null
    ])"));

    ASSERT_TRUE(result.success) << result.error;
    ASSERT_EQ(result.points.size(), 5u);
    expectPoint(result.points[0], 0.0f, 1.0f, 0.0f); // text coordinate: defaults
    expectPoint(result.points[1], 0.0f, 1.0f, 1.0f); // booleans: defaults; c clamped
    expectPoint(result.points[2], 0.25f, 0.5f, -1.0f);
    expectPoint(result.points[3], 1.0f, 0.0f, 0.0f);
    expectPoint(result.points[4], 1.0f, 0.0f, 0.5f); // integers count as numbers
}

// JUCE's reader adds an exponent up in an int: 1e-4294967297 would read as 0.1.
TEST_F(CurveFileFixture, NumbersPastWhatJuceReadsAreOutOfRange)
{
    // Each value lies beyond what the reader handles, and the point must still load, landing at 0,
    // 1 and -1.
    const auto result = CurveIO::load(writeCurve(R"([{"x": 1e-4294967297, "y": 1e4294967297, "c": -18446744073709552616}])"));

    ASSERT_TRUE(result.success) << result.error;
    ASSERT_EQ(result.points.size(), 1u);
    expectPoint(result.points[0], 0.0f, 1.0f, -1.0f);
}

// Saving, loading and saving again must give identical bytes. This needs the quoted non-ASCII name
// to be escaped and restored exactly, and 1e-7 and 0.1234567 to be printed so they read back as
// the same floats.
TEST_F(CurveFileFixture, LoadedCurveSavesAgainByteForByte)
{
    const auto name = juce::String::fromUTF8("Pump \xF0\x9F\x8E\xB9 \"slow\"");
    const auto first = home.folder.getChildFile("first.tkshaper");
    const auto second = home.folder.getChildFile("second.tkshaper");
    juce::String error;
    ASSERT_TRUE(CurveIO::save({{0.0f, 0.25f, 0.5f}, {0.1234567f, 1e-7f, -1.0f}, {1.0f, 0.0f, 0.0f}}, name, first, error));

    const auto loaded = CurveIO::load(first);
    ASSERT_TRUE(loaded.success) << loaded.error;
    EXPECT_EQ(loaded.name, name);
    ASSERT_TRUE(CurveIO::save(loaded.points, loaded.name, second, error));

    juce::MemoryBlock firstBytes, secondBytes;
    ASSERT_TRUE(first.loadFileAsData(firstBytes));
    ASSERT_TRUE(second.loadFileAsData(secondBytes));
    EXPECT_EQ(secondBytes, firstBytes);
}

// Entry i has x = (39 - i) / 39, so the file runs from 1.0 down to 0. Keeping entries 0..31 leaves
// 8/39 as the smallest x and 1.0 as the largest after sorting.
TEST_F(CurveFileFixture, OnlyTheFirst32PointsAreRead)
{
    juce::String points = "[";
    for (int i = 0; i < 40; ++i)
        points << (i > 0 ? ", " : "") << "{\"x\": " << (39 - i) / 39.0 << "}";

    const auto result = CurveIO::load(writeCurve(points + "]"));

    ASSERT_TRUE(result.success) << result.error;
    ASSERT_EQ(result.points.size(), 32u);
    EXPECT_NEAR(result.points.front().x, 8.0f / 39.0f, 1e-5f) << "the file's first 32, not the 32 smallest";
    EXPECT_FLOAT_EQ(result.points.back().x, 1.0f);
    EXPECT_TRUE(std::is_sorted(result.points.begin(), result.points.end(),
                               [](const Point& a, const Point& b) { return a.x < b.x; }));
}

// Three plain numbers come before 32 point objects, and all 32 are kept, so only objects count
// toward the cap.
TEST_F(CurveFileFixture, NonObjectsDoNotCountTowardsTheLimit)
{
    juce::String points = "[1, 2, 3";
    for (int i = 0; i < 32; ++i)
        points << ", {\"x\": " << i / 31.0 << "}";

    const auto result = CurveIO::load(writeCurve(points + "]"));
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.points.size(), 32u);
}

// Three points share x 0.5. After sorting they must keep their file order, shown by y values 0.1,
// 0.3 and 0.4.
TEST_F(CurveFileFixture, EqualPositionsKeepTheirFileOrder)
{
    const auto result = CurveIO::load(
        writeCurve(R"([{"x": 0.5, "y": 0.1}, {"x": 0.2, "y": 0.2}, {"x": 0.5, "y": 0.3}, {"x": 0.5, "y": 0.4}])"));

    ASSERT_TRUE(result.success);
    EXPECT_EQ(xs(result), (std::vector<float>{0.2f, 0.5f, 0.5f, 0.5f}));
    EXPECT_FLOAT_EQ(result.points[1].y, 0.1f);
    EXPECT_FLOAT_EQ(result.points[2].y, 0.3f);
    EXPECT_FLOAT_EQ(result.points[3].y, 0.4f);
}

// An empty name and an absent name both fall back to the file name without its extension.
TEST_F(CurveFileFixture, MissingOrEmptyNameComesFromTheFileName)
{
    for (const char* json : {R"({"type": "tkshaper.curve", "name": "", "points": [{"x": 0}]})",
                             R"({"type": "tkshaper.curve", "points": [{"x": 0}]})"})
    {
        const auto result = CurveIO::load(write(json, "Pump.tkshaper"));
        ASSERT_TRUE(result.success);
        EXPECT_EQ(result.name, "Pump") << json;
    }
}

// Tabs turn into spaces, line breaks and reserved path characters are removed, and the ends are
// trimmed. Inner runs of spaces are not collapsed, so "a / b" keeps two spaces.
TEST(CurveFileNames, SanitizeBaseName)
{
    struct Case
    {
        const char* input; // UTF-8
        const char* expected;
    };

    // Inputs and expectations are UTF-8 bytes, decoded with fromUTF8 on both sides, so non-ASCII
    // rows compare as JUCE strings.
    const Case cases[]{
        {"  Low\tcurve  ", "Low curve"},
        {"a\nb", "ab"},
        {"x:y?", "xy"},
        {"a / b", "a  b"},
        {R"(\/:*?<>|")", ""},
        {"\xc2\xa0\xe3\x80\x80 wide\xe2\x80\x83space \xe2\x80\xaf", "wide space"},
        {"zero\xe2\x80\x8bwidth\xef\xbb\xbf", "zerowidth"},
        {"rtl\xe2\x80\xae mark", "rtl mark"},
        {"del\x7f and \xc2\x85next", "del and next"},
        {"Caf\xc3\xa9 \xf0\x9f\x94\x8a", "Caf\xc3\xa9 \xf0\x9f\x94\x8a"},
        {"", ""},
        {"   ", ""},
    };

    // Streams the raw input after each check so a failing row can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(CurveIO::sanitizeBaseName(juce::String::fromUTF8(c.input)), juce::String::fromUTF8(c.expected))
            << c.input;
}
} // namespace

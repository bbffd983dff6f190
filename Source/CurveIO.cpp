/*
 * Converts one band's breakpoints to and from JSON curve files. save builds a DynamicObject tree
 * holding the type tag, version, name and point objects, turns it into text and writes it. load
 * reads the file through SafeJson, checks the tag and version, then rebuilds each point with its
 * coordinates limited to their ranges, stopping at kMaxPoints, and sorts them by x.
 * sanitizeBaseName and curvesDirectory help pick a file name and folder. Every failure comes back
 * as English text, never as an exception.
 */
#include "CurveIO.h"

#include "NumberText.h"
#include "SafeJson.h"
#include "SettingsIO.h"

#include <algorithm>
#include <cmath>

namespace shaper::CurveIO
{
namespace
{
// These property names are the file format: renaming any of them stops files already saved from
// loading.
const juce::Identifier typeKey{"type"};
const juce::Identifier versionKey{"version"};
const juce::Identifier nameKey{"name"};
const juce::Identifier pointsKey{"points"};
const juce::Identifier xKey{"x"};
const juce::Identifier yKey{"y"};
const juce::Identifier cKey{"c"};

// load refuses only a larger version; an older one, or a missing one (read as 0), still loads.
constexpr int kFileVersion = 1;

bool isSpace(juce::juce_wchar c)
{
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F
           || c == 0x205F || c == 0x3000;
}

bool isControl(juce::juce_wchar c)
{
    return (c < 0x20 && c != 0x09) || (c >= 0x7F && c <= 0x9F);
}

// Zero-width and direction marks would make two names look alike.
bool isInvisibleFormat(juce::juce_wchar c)
{
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || c == 0xFEFF;
}

juce::String collapseWhiteSpace(const juce::String& name)
{
    juce::String result;
    bool pendingSpace = false;

    for (auto text = name.getCharPointer(); !text.isEmpty();)
    {
        const auto c = text.getAndAdvance();

        if (isSpace(c))
        {
            // A space before any kept character leaves pendingSpace false, which drops leading
            // spaces.
            pendingSpace = result.isNotEmpty();
            continue;
        }

        // The skip comes before the pending-space test, so these characters neither write a space
        // nor cancel one.
        if (isControl(c) || isInvisibleFormat(c))
            continue;

        if (pendingSpace)
            result << ' ';

        result += c;
        pendingSpace = false;
    }

    return result;
}

juce::var pointToVar(const shapes::Point& point)
{
    auto object = juce::DynamicObject::Ptr(new juce::DynamicObject());
    object->setProperty(xKey, static_cast<double>(point.x));
    object->setProperty(yKey, static_cast<double>(point.y));
    object->setProperty(cKey, static_cast<double>(point.c));
    return juce::var(object.get());
}

juce::var curveToVar(const std::vector<shapes::Point>& points, const juce::String& name)
{
    juce::Array<juce::var> pointList;

    for (const auto& point : points)
        pointList.add(pointToVar(point));

    auto object = juce::DynamicObject::Ptr(new juce::DynamicObject());
    object->setProperty(typeKey, kTypeTag);
    object->setProperty(versionKey, kFileVersion);
    object->setProperty(nameKey, name);
    object->setProperty(pointsKey, pointList);
    return juce::var(object.get());
}


// Only numbers count; a text, a boolean or a missing member gives the default.
float coordinate(const juce::var& point, const juce::Identifier& key, float fallback, float lowest, float highest)
{
    const auto member = point.getProperty(key, {});

    if (!(member.isInt() || member.isInt64() || member.isDouble()))
        return fallback;

    // Limited before the cast: a double past the float range has no float value.
    const auto value = static_cast<double>(member);
    return std::isnan(value) ? fallback : static_cast<float>(juce::jlimit<double>(lowest, highest, value));
}

shapes::Point pointFromVar(const juce::var& point)
{
    // A missing x gives 0, a missing y gives 1 and a missing c gives 0; x and y lie in [0, 1] and
    // c in [-1, 1].
    return {coordinate(point, xKey, 0.0f, 0.0f, 1.0f), coordinate(point, yKey, 1.0f, 0.0f, 1.0f),
            coordinate(point, cKey, 0.0f, -1.0f, 1.0f)};
}

LoadResult failure(const juce::String& error)
{
    LoadResult result;
    result.error = error;
    return result;
}
} // namespace

// The folder sits beside the settings file. Because the result of createDirectory is ignored, the
// folder is returned even when it could not be made.
juce::File curvesDirectory()
{
    const auto folder = SettingsIO::settingsFile().getParentDirectory().getChildFile("curves");
    folder.createDirectory();
    return folder;
}

juce::String sanitizeBaseName(const juce::String& name)
{
    // Forbidden characters are removed after collapsing, so trim is still needed: "/ a" becomes "
    // a" and then "a". The spaces around a removed character remain, so "a / b" gives "a  b".
    return collapseWhiteSpace(name).removeCharacters("\\/:*?<>|\"").trim();
}

bool save(const std::vector<shapes::Point>& points, const juce::String& name, const juce::File& file,
          juce::String& error)
{
    // Refused here because load would reject a file with no points anyway.
    if (points.empty())
    {
        error = "There are no breakpoints to save.";
        return false;
    }

    // The JSON is written over several lines, with up to 15 decimal places for each coordinate.
    const auto text = juce::JSON::toString(curveToVar(points, name), false, 15);
    const auto folder = file.getParentDirectory();

    // createDirectory also succeeds when the folder already exists.
    if (!folder.createDirectory().wasOk())
    {
        error = "Could not create " + folder.getFullPathName();
        return false;
    }

    // Writes plain 8-bit text with no byte-order mark and CRLF line endings.
    if (!file.replaceWithText(text, false, false, "\r\n"))
    {
        error = "Could not write " + file.getFullPathName();
        return false;
    }

    // Cleared so that a caller reusing the string does not see an old message.
    error.clear();
    return true;
}

LoadResult load(const juce::File& file)
{
    if (!file.existsAsFile())
        return failure("File not found: " + file.getFullPathName());

    // A failed parse, or any root that is not a JSON object, stops at the next test.
    const auto root = SafeJson::parseFile(file);

    // juce::var counts arrays as objects too.
    if (root.getDynamicObject() == nullptr)
        return failure("Not a valid .tkshaper file (unreadable JSON).");

    if (root.getProperty(typeKey, {}).toString() != kTypeTag)
        return failure("Not an Tesk Shaper curve file.");

    // The version goes through NumberText::toInt so that a huge or fractional number is limited,
    // not cast with undefined behaviour.
    if (NumberText::toInt(root.getProperty(versionKey, 0)) > kFileVersion)
        return failure("This curve was saved by a newer version of Tesk Shaper.");

    // getArray gives null when "points" is missing or is not an array.
    const auto* pointList = root.getProperty(pointsKey, {}).getArray();

    if (pointList == nullptr || pointList->isEmpty())
        return failure("That curve file has no breakpoints.");

    LoadResult result;

    for (const auto& element : *pointList)
    {
        // Points past kMaxPoints are dropped silently rather than failing the load.
        if (static_cast<int>(result.points.size()) == kMaxPoints)
            break;

        // Elements that are not objects are skipped, so [1, {"x": 0.5}] yields one point.
        if (element.getDynamicObject() != nullptr)
            result.points.push_back(pointFromVar(element));
    }

    if (result.points.empty())
        return failure("That curve file has no usable breakpoints.");

    // A stable sort keeps points that share an x in the order the file gives them.
    std::stable_sort(result.points.begin(), result.points.end(),
                     [](const shapes::Point& a, const shapes::Point& b) { return a.x < b.x; });

    // The stored name is taken as it is, without sanitizing; only an empty one falls back to the
    // file's base name.
    result.name = root.getProperty(nameKey, {}).toString();

    if (result.name.isEmpty())
        result.name = file.getFileNameWithoutExtension();

    result.success = true;
    return result;
}
} // namespace shaper::CurveIO

#include "SettingsIO.h"

#include "NumberText.h"
#include "SafeJson.h"

#include <string>

namespace shaper::SettingsIO
{
namespace
{
const juce::Identifier themeSection{"theme"};
const juce::Identifier updateSection{"update"};
const juce::Identifier presetsSection{"presets"};
const juce::Identifier windowSection{"window"};

const juce::Identifier dismissedVersionKey{"dismissedVersion"};
const juce::Identifier authorKey{"author"};
const juce::Identifier widthKey{"width"};

juce::DynamicObject::Ptr readRoot()
{
    const auto parsed = SafeJson::parseFile(settingsFile());

    if (auto* object = parsed.getDynamicObject())
        return object;

    return new juce::DynamicObject();
}

juce::String render(const juce::DynamicObject::Ptr& root)
{
    return juce::JSON::toString(juce::var(root.get()), false, 15);
}

bool readerAccepts(const juce::String& text)
{
    std::string mended;
    return SafeJson::mend(text.toStdString(), mended).wasOk();
}

bool writeSection(const juce::Identifier& section, const juce::var& value)
{
    auto root = readRoot();
    root->setProperty(section, value);

    const auto file = settingsFile();

    if (!file.getParentDirectory().createDirectory().wasOk())
        return false;

    auto text = render(root);

    // The multi-line form indents every level, so deeply nested content from elsewhere
    // in the file can come out many times larger than it went in. Rather than write a
    // file that the next read refuses, keep only this section, as a save over an
    // unreadable file does.
    if (!readerAccepts(text))
    {
        root = new juce::DynamicObject();
        root->setProperty(section, value);
        text = render(root);
    }

    // A section the reader refuses even on its own would cost every setting at the next
    // read: the file stays as it is.
    if (!readerAccepts(text))
        return false;

    return file.replaceWithText(text, false, false, "\r\n");
}

// A section that is missing or not an object (juce::var counts arrays as objects too)
// reads as empty.
juce::var readSection(const juce::Identifier& section)
{
    const auto value = readRoot()->getProperty(section);
    return value.getDynamicObject() != nullptr ? value : juce::var();
}

juce::var objectWith(const juce::Identifier& key, const juce::var& value)
{
    auto object = juce::DynamicObject::Ptr(new juce::DynamicObject());
    object->setProperty(key, value);
    return juce::var(object.get());
}
} // namespace

juce::File productDir()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Application Support")
        .getChildFile("Teskworks")
        .getChildFile("tesk-shaper");
}

juce::File settingsFile()
{
    return productDir().getChildFile("settings.json");
}

juce::File defaultStateFile()
{
    return productDir().getChildFile("default-state.xml");
}

theme::ThemeConfig loadThemeConfig()
{
    return theme::ThemeConfig::fromVar(readRoot()->getProperty(themeSection));
}

bool saveThemeConfig(const theme::ThemeConfig& config)
{
    return writeSection(themeSection, config.toVar());
}

juce::String loadDismissedUpdate()
{
    return readSection(updateSection).getProperty(dismissedVersionKey, {}).toString();
}

bool saveDismissedUpdate(const juce::String& version)
{
    return writeSection(updateSection, objectWith(dismissedVersionKey, version));
}

juce::String loadPresetAuthor()
{
    return readSection(presetsSection).getProperty(authorKey, {}).toString();
}

bool savePresetAuthor(const juce::String& author)
{
    return writeSection(presetsSection, objectWith(authorKey, author));
}

int loadEditorWidth()
{
    return NumberText::toInt(readSection(windowSection).getProperty(widthKey, {}));
}

bool saveEditorWidth(int width)
{
    return writeSection(windowSection, objectWith(widthKey, width));
}
} // namespace shaper::SettingsIO

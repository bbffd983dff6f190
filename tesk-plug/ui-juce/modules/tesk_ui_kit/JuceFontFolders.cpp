/*
 * Rebuilds the font folders the way JUCE's Linux font list finds them, so a face can still be
 * found where fontconfig lists none. list() picks the folders by precedence, and fontFiles() walks
 * each of them recursively, keeping files by extension.
 */
#include "JuceFontFolders.h"

namespace tesk::ui::fonts
{
namespace
{
std::unique_ptr<juce::XmlElement> firstFontsConf()
{
    // The first of these that exists and parses as XML wins, even when it holds no <dir> entries;
    // the later paths are then not tried.
    for (const auto* path : {"/etc/fonts/fonts.conf", "/usr/share/fonts/fonts.conf",
                             "/usr/local/etc/fonts/fonts.conf", "/usr/share/defaults/fonts/fonts.conf"})
        if (auto xml = juce::parseXML(juce::File(path)))
            return xml;
    return nullptr;
}

juce::StringArray foldersOfFontsConf()
{
    juce::StringArray folders;
    const auto conf = firstFontsConf();
    if (conf == nullptr)
        return folders;

    // Only direct <dir> children are read, and <include>d files are not followed.
    for (const auto* dir : conf->getChildWithTagNameIterator("dir"))
    {
        auto folder = dir->getAllSubText().trim();
        if (folder.isEmpty())
            continue;

        if (dir->getStringAttribute("prefix") == "xdg")
        {
            auto dataHome = juce::SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {});
            if (dataHome.trimStart().isEmpty())
                dataHome = "~/.local/share";
            folder = juce::File(dataHome).getChildFile(folder).getFullPathName();
        }

        folders.add(folder);
    }
    return folders;
}
} // namespace

juce::Array<juce::File> JuceFontFolders::list()
{
    juce::StringArray folders;
    folders.addTokens(juce::SystemStats::getEnvironmentVariable("JUCE_FONT_PATH", {}), ";,", "");
    // Passing true also drops entries that are only whitespace, so "a;;b" gives two folders.
    folders.removeEmptyStrings(true);

    if (folders.isEmpty())
        folders = foldersOfFontsConf();

    if (folders.isEmpty())
        folders.add("/usr/X11R6/lib/X11/fonts");

    folders.removeDuplicates(false);

    juce::Array<juce::File> files;
    // A relative folder is resolved against the current working directory, and an absolute one is
    // kept as it is.
    for (const auto& folder : folders)
        files.add(juce::File::getCurrentWorkingDirectory().getChildFile(folder));
    return files;
}

juce::Array<juce::File> JuceFontFolders::fontFiles()
{
    juce::Array<juce::File> files;
    for (const auto& folder : list())
        for (const auto& entry : juce::RangedDirectoryIterator(folder, true))
            if (entry.getFile().hasFileExtension("ttf;pfb;pcf;otf"))
                files.add(entry.getFile());
    return files;
}
} // namespace tesk::ui::fonts

#include "SafeLinks.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace tesk::ui::links
{
namespace
{
bool isRefusedCharacter(juce::juce_wchar c)
{
    // C0 and C1 control characters and DEL, then what a shell or a terminal would read.
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
        return true;

    if (juce::CharacterFunctions::isWhitespace(c))
        return true;

    return juce::String("\"'\\`$<>").containsChar(c);
}

juce::String afterScheme(const juce::String& text)
{
    for (const auto* scheme : {"https://", "http://"})
        if (text.startsWithIgnoreCase(scheme))
            return text.substring((int)std::strlen(scheme));

    return {};
}

juce::String hostOf(const juce::String& rest)
{
    const auto authorityEnd = rest.indexOfAnyOf("/?#");
    auto authority = authorityEnd < 0 ? rest : rest.substring(0, authorityEnd);
    authority = authority.fromLastOccurrenceOf("@", false, false);

    // An IPv6 literal keeps its colons inside the brackets.
    if (authority.startsWithChar('['))
        return authority.upToFirstOccurrenceOf("]", false, false).substring(1);

    return authority.upToFirstOccurrenceOf(":", false, false);
}

#if JUCE_LINUX || JUCE_BSD
// Started openers stay here until they have ended, so none is left a zombie.
std::vector<std::unique_ptr<juce::ChildProcess>>& runningOpeners()
{
    static std::vector<std::unique_ptr<juce::ChildProcess>> openers;
    return openers;
}

// execvp, not a shell: the argument reaches xdg-open as it is, whatever it contains.
bool startXdgOpen(const juce::String& argument)
{
    auto& openers = runningOpeners();
    openers.erase(std::remove_if(openers.begin(), openers.end(), [](auto& opener) { return !opener->isRunning(); }),
                  openers.end());

    auto opener = std::make_unique<juce::ChildProcess>();

    juce::StringArray arguments;
    arguments.add("xdg-open");
    arguments.add(argument);

    if (!opener->start(arguments, 0))
        return false;

    openers.push_back(std::move(opener));
    return true;
}
#endif
} // namespace

bool isSafeWebLink(const juce::String& text)
{
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        if (isRefusedCharacter(*p))
            return false;

    return hostOf(afterScheme(text)).isNotEmpty();
}

bool openWebLink(const juce::String& text)
{
    if (!isSafeWebLink(text))
        return false;

   #if JUCE_LINUX || JUCE_BSD
    return startXdgOpen(text);
   #else
    return juce::URL(text).launchInDefaultBrowser();
   #endif
}

bool revealInFileManager(const juce::File& fileOrFolder)
{
    if (!fileOrFolder.exists())
        return false;

   #if JUCE_LINUX || JUCE_BSD
    const auto folder = fileOrFolder.isDirectory() ? fileOrFolder : fileOrFolder.getParentDirectory();
    return startXdgOpen(folder.getFullPathName());
   #else
    fileOrFolder.revealToUser();
    return true;
   #endif
}
} // namespace tesk::ui::links

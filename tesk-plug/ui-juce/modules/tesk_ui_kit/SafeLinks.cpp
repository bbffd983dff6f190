/*
 * Opens web links and reveals paths without a shell. A link is first screened character by
 * character and must yield a non-empty host. Then, on Linux and BSD, xdg-open is looked up on PATH
 * and handed the bytes through startOpenerProcess; elsewhere JUCE's own launchers are used.
 */
#include "SafeLinks.h"

#include "OpenerProcess.h"
#include "OutsideText.h"

#include <cstring>

#if JUCE_LINUX || JUCE_BSD
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tesk::ui::links
{
namespace
{
// Unicode's space separators too, whatever the locale says.
bool isWhitespace(juce::juce_wchar c)
{
    return c == 0x20 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200b) || c == 0x2028 ||
           c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000 || c == 0xfeff;
}

bool isRefusedCharacter(juce::juce_wchar c)
{
    // C0 and C1 control characters and DEL, then what a shell or a terminal would read.
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || isWhitespace(c))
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
juce::File findOnPath(const juce::String& program)
{
    for (const auto& folder :
         juce::StringArray::fromTokens(juce::SystemStats::getEnvironmentVariable("PATH", {}), ":", {}))
    {
        // An empty or relative PATH entry is skipped, so the current folder is never searched. The
        // first readable, executable file in PATH order is used.
        if (!juce::File::isAbsolutePath(folder))
            continue;

        const auto candidate = juce::File(folder).getChildFile(program);

        if (candidate.existsAsFile() && candidate.hasReadAccess() &&
            ::access(candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }

    return {};
}

// Started directly, not through a shell, with the argument as the bytes it is: whatever it
// contains reaches xdg-open unchanged. The opener is not left the host's child to collect.
bool startXdgOpen(const std::string& argument)
{
    const auto program = findOnPath("xdg-open");

    if (program == juce::File())
        return false;

    return startOpenerProcess(program.getFullPathName().toStdString(), argument);
}

std::string folderOf(const std::string& path)
{
    // /a/b.txt gives /a, /x gives /, and a name with no slash gives the current folder.
    const auto slash = path.find_last_of('/');

    if (slash == std::string::npos)
        return ".";

    return slash == 0 ? std::string("/") : path.substr(0, slash);
}
#endif
} // namespace

bool isSafeWebLink(const juce::String& text)
{
    // Every character is screened before the scheme and host are looked at. afterScheme gives
    // empty text for any other scheme, which leaves no host, so such a link is refused.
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
    return startXdgOpen(text.toStdString());
#else
    return juce::URL(text).launchInDefaultBrowser();
#endif
}

bool revealInFileManager(const juce::File& fileOrFolder)
{
    return revealPathInFileManager(fileOrFolder.getFullPathName().toStdString());
}

bool revealPathInFileManager(const std::string& path)
{
#if JUCE_LINUX || JUCE_BSD
    struct stat info {};

    // stat follows symlinks, so a link to a folder opens that folder. A path that cannot be
    // stat'ed returns false without starting anything.
    if (::stat(path.c_str(), &info) != 0)
        return false;

    return startXdgOpen(S_ISDIR(info.st_mode) ? path : folderOf(path));
#else
    const auto text = tesk::ui::text::exactlyFromOutside(path);

    if (!text || !juce::File::isAbsolutePath(*text))
        return false;

    const juce::File fileOrFolder(*text);

    if (!fileOrFolder.exists())
        return false;

    fileOrFolder.revealToUser();
    return true;
#endif
}
} // namespace tesk::ui::links

#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** The one way the framework and the editor open web links and show files in the file
    manager. JUCE's own URL::launchInDefaultBrowser, Process::openDocument and
    File::revealToUser hand the text to "/bin/sh -c" on Linux, so a link such as
    "https://x/$(id)" from the update service would run a command; these never start a
    shell. Message thread only. */
namespace tesk::ui::links
{
/** True for an absolute http or https URL (scheme in any case) with a non-empty host and
    none of: whitespace, control characters, quotes, backslash, backtick, "$", "<", ">". */
bool isSafeWebLink(const juce::String& text);

/** Opens `text` in the default web browser when isSafeWebLink accepts it: on Linux
    "xdg-open" started directly with the link as its one argument, elsewhere JUCE's
    URL::launchInDefaultBrowser. Returns true when the link was accepted and handed over;
    false when it was refused (callers treat a refused link as no link) or no opener
    could be started. */
bool openWebLink(const juce::String& text);

/** Shows a folder, or the folder holding a file, in the file manager: on Linux "xdg-open"
    started directly with the folder's path, elsewhere File::revealToUser. Returns false
    when nothing of that name exists or no file manager could be started. */
bool revealInFileManager(const juce::File& fileOrFolder);

/** revealInFileManager for a path given as bytes, such as one from the preset index. A
    path is not text: on Linux the folder's bytes reach "xdg-open" unchanged, so a name in
    another encoding shows its own folder. Elsewhere a path that is not valid UTF-8 is
    refused (false). */
bool revealPathInFileManager(const std::string& path);
} // namespace tesk::ui::links

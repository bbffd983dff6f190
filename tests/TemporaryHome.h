#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

/** Points HOME at a fresh empty folder for the lifetime of the object, so each test sees
    a product folder of its own; the previous HOME comes back afterwards. */
class TemporaryHome
{
public:
    TemporaryHome()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("tesk-home", ""))
    {
        if (const char* home = std::getenv("HOME"))
            previous = home;

        folder.createDirectory();
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        if (previous)
            setenv("HOME", previous->c_str(), 1);
        else
            unsetenv("HOME");

        folder.deleteRecursively();
    }

    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const juce::File folder;

private:
    std::optional<std::string> previous;
};

#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <stdlib.h>
#include <optional>
#include <string>

/** Points HOME at a fresh empty folder for the lifetime of the object, so each test sees
    a product folder of its own; the previous HOME comes back afterwards. */
class TemporaryHome
{
public:
    TemporaryHome()
        : folder(makeUniqueFolder())
    {
        if (const char* home = std::getenv("HOME"))
            previous = home;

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
    // Test processes run side by side; mkdtemp picks and creates the name in one step,
    // so two of them never share (and delete) one home.
    static juce::File makeUniqueFolder()
    {
        auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                           .getChildFile("tesk-home-XXXXXX")
                           .getFullPathName()
                           .toStdString();

        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();

        return juce::File(pattern);
    }

    std::optional<std::string> previous;
};

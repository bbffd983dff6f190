#include "ProgramLookupRecorder.h"
#include "ScopedSigchld.h"
#include "../TemporaryHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

// On Linux JUCE's file chooser opens kdialog or zenity, whichever is installed, kdialog first in
// a KDE session. Whether one is installed must not depend on how the host collects its children
// (ScopedSigchld.h): where it came from an exit status that the host or the kernel took, a
// missing kdialog read as found, the chooser ran it, and no dialog opened at all. Each fake
// dialog program answers with a file of its own name, so the chosen file tells which one ran.

namespace juce
{
// JUCE's own step of its message loop (juce_linux_Messaging.cpp); its public loops are compiled
// out because the build forbids modal loops.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
struct ChooserCase
{
    const char* name;
    const char* installed; // the one dialog program on PATH
    bool kdeSession;
    HostsSigchld sigchld;
};

void PrintTo(const ChooserCase& chooserCase, std::ostream* out)
{
    *out << chooserCase.name;
}

const ChooserCase chooserCases[] = {
    {"KdeSessionWithOnlyZenity", "zenity", true, HostsSigchld::kept},
    {"KdeSessionWithOnlyZenityWhereSigchldIsIgnored", "zenity", true, HostsSigchld::ignored},
    {"KdeSessionWithOnlyZenityWhereAHandlerReapsEveryChild", "zenity", true, HostsSigchld::reapedByAHandler},
    {"KdeSessionWithOnlyZenityWhereSigchldHasNoCldWait", "zenity", true, HostsSigchld::noCldWait},
    {"OtherSessionWithOnlyKdialog", "kdialog", false, HostsSigchld::kept},
    {"OtherSessionWithOnlyKdialogWhereSigchldIsIgnored", "kdialog", false, HostsSigchld::ignored},
    {"OtherSessionWithOnlyKdialogWhereAHandlerReapsEveryChild", "kdialog", false, HostsSigchld::reapedByAHandler},
    {"OtherSessionWithOnlyKdialogWhereSigchldHasNoCldWait", "kdialog", false, HostsSigchld::noCldWait},
};

std::optional<std::string> environmentVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void restoreEnvironmentVariable(const char* name, const std::optional<std::string>& value)
{
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

class FileChooserProgram : public testing::TestWithParam<ChooserCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(programs.createDirectory());
        installFakeDialog(GetParam().installed);
        // `which` as well, so that a chooser that asks it gets true answers where SIGCHLD is kept.
        juce::File("/usr/bin/which").createSymbolicLink(programs.getChildFile("which"), false);

        setenv("PATH", programs.getFullPathName().toRawUTF8(), 1);

        if (GetParam().kdeSession)
            setenv("KDE_FULL_SESSION", "true", 1);
        else
            unsetenv("KDE_FULL_SESSION");
    }

    // The zenity chooser moves the working folder to the starting file's.
    void TearDown() override
    {
        restoreEnvironmentVariable("PATH", previousPath);
        restoreEnvironmentVariable("KDE_FULL_SESSION", previousKdeSession);
        workingFolder.setAsCurrentWorkingDirectory();
    }

    void installFakeDialog(const juce::String& program)
    {
        const auto fake = programs.getChildFile(program);
        const auto answer = home.folder.getChildFile("chosen-by-" + program).getFullPathName();
        ASSERT_TRUE(fake.replaceWithText("#!/bin/sh\necho '" + answer + "'\n", false, false, "\n"));
        ASSERT_TRUE(fake.setExecutePermission(true));
    }

    /** The file the chooser hands to its caller, once it has finished. */
    std::optional<juce::File> pickAFile()
    {
        juce::FileChooser chooser("Load curve", home.folder.getChildFile("start.curve"), "*.curve", true);
        std::optional<juce::File> picked;
        chooser.launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                            [&picked](const juce::FileChooser& shown) { picked = shown.getResult(); });

        // The chooser's timer posts a message every 100 ms while the dialog runs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);

        while (!picked && std::chrono::steady_clock::now() < deadline)
            juce::dispatchNextMessageOnSystemQueue(false);

        return picked;
    }

    const std::optional<std::string> previousPath = environmentVariable("PATH");
    const std::optional<std::string> previousKdeSession = environmentVariable("KDE_FULL_SESSION");
    const juce::File workingFolder = juce::File::getCurrentWorkingDirectory();
    const TemporaryHome home;
    const juce::File programs = home.folder.getChildFile("bin");
    const juce::ScopedJuceInitialiser_GUI juce;
};

TEST_P(FileChooserProgram, OpensTheDialogProgramThatIsInstalled)
{
    const ScopedSigchld sigchld(GetParam().sigchld);
    const auto picked = pickAFile();

    ASSERT_TRUE(picked.has_value()) << "the chooser never finished";
    EXPECT_EQ(picked->getFileName(), juce::String("chosen-by-") + GetParam().installed)
        << "an empty name means that no dialog opened";
}

INSTANTIATE_TEST_SUITE_P(Cases, FileChooserProgram, testing::ValuesIn(chooserCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The chooser runs its dialog program with execvp(), so it must look for it where execvp() does,
// or it opens JUCE's own browser in place of an installed dialog, or runs one that is missing.
struct SearchCase
{
    const char* name;
    const char* path;                 // nullptr: PATH unset
    std::vector<std::string> folders; // searched in this order; "" is the current folder
};

void PrintTo(const SearchCase& searchCase, std::ostream* out)
{
    *out << searchCase.name;
}

/** execvp()'s folders where PATH is unset, as the C library gives them; none if it gives none. */
std::vector<std::string> defaultPathFolders()
{
    std::string path(confstr(_CS_PATH, nullptr, 0), '\0');
    if (path.empty())
        return {};

    confstr(_CS_PATH, path.data(), path.size());
    path.pop_back();

    std::vector<std::string> folders;
    for (const auto& folder : juce::StringArray::fromTokens(path, ":", {}))
        folders.push_back(folder.toStdString());

    return folders;
}

const SearchCase searchCases[] = {
    {"PathUnsetMeansTheSystemsDefaultPath", nullptr, {}},
    {"EmptyPathMeansTheCurrentFolder", "", {""}},
    {"EmptyAndRelativeEntries", "/nonexistent/tesk-bin::relative/bin:", {"/nonexistent/tesk-bin", "", "relative/bin", ""}},
};

class FileChooserSearch : public testing::TestWithParam<SearchCase>
{
protected:
    void SetUp() override
    {
        // JUCE asks once per process whether a dialog program is installed, and shows its own
        // browser from then on if none was: the first answer comes from a fake zenity here.
        ASSERT_TRUE(programs.createDirectory());
        const auto fake = programs.getChildFile("zenity");
        ASSERT_TRUE(fake.replaceWithText("#!/bin/sh\nexit 1\n", false, false, "\n"));
        ASSERT_TRUE(fake.setExecutePermission(true));
        setenv("PATH", programs.getFullPathName().toRawUTF8(), 1);
        ASSERT_TRUE(juce::FileChooser::isPlatformDialogAvailable());

        unsetenv("KDE_FULL_SESSION");

        if (GetParam().path != nullptr)
            setenv("PATH", GetParam().path, 1);
        else
            unsetenv("PATH");
    }

    void TearDown() override
    {
        restoreEnvironmentVariable("PATH", previousPath);
        restoreEnvironmentVariable("KDE_FULL_SESSION", previousKdeSession);
        workingFolder.setAsCurrentWorkingDirectory();
    }

    const std::optional<std::string> previousPath = environmentVariable("PATH");
    const std::optional<std::string> previousKdeSession = environmentVariable("KDE_FULL_SESSION");
    const juce::File workingFolder = juce::File::getCurrentWorkingDirectory();
    const TemporaryHome home;
    const juce::File programs = home.folder.getChildFile("bin");
    const juce::ScopedJuceInitialiser_GUI juce;
};

// Outside a KDE session the chooser looks for kdialog first. The recorder answers that it is
// nowhere, so every folder of the search shows up, whatever is installed on this machine; the
// chooser is given up at once, which ends whatever dialog it started.
TEST_P(FileChooserSearch, LooksForItsProgramWhereExecvpDoes)
{
    auto folders = GetParam().path != nullptr ? GetParam().folders : defaultPathFolders();
    ASSERT_FALSE(folders.empty());

    std::vector<std::string> expected;
    for (const auto& folder : folders)
        expected.push_back((folder.empty() ? std::string(".") : folder) + "/kdialog");

    ProgramLookupRecorder recorder("kdialog");
    {
        juce::FileChooser chooser("Load curve", home.folder.getChildFile("start.curve"), "*.curve", true);
        chooser.launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                            [](const juce::FileChooser&) {});
    }

    EXPECT_EQ(recorder.lookups(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileChooserSearch, testing::ValuesIn(searchCases),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace

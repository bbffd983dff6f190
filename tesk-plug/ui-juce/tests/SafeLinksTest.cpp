#include <tesk_ui_kit/tesk_ui_kit.h>
#include <tesk_ui_kit/OpenerProcess.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <linux/sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace tesk::ui::links;

/** Puts a fake "xdg-open" first on PATH that appends its argument count and arguments,
    one invocation per line, to a record file; the old PATH comes back afterwards. With
    `keepSystemPath` the system's folders follow it, so a shell, had one been started, would
    find its commands. */
class FakeOpener
{
    // Made by mkdtemp: a name seen free and then made could be another test process's folder
    // at the same moment, which that process then deletes under this one.
    static juce::File folderOfItsOwn()
    {
        auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                           .getChildFile("tesk-fake-opener-XXXXXX")
                           .getFullPathName()
                           .toStdString();
        if (::mkdtemp(pattern.data()) == nullptr)
            return {};
        return juce::File(pattern);
    }

public:
    explicit FakeOpener(bool keepSystemPath)
    {
        folder.createDirectory();
        auto script = folder.getChildFile("bin").getChildFile("xdg-open");
        script.getParentDirectory().createDirectory();
        // One append a line: openers started together must not interleave their records.
        script.replaceWithText("#!/bin/sh\nline=$(printf '%s' \"$#\"; printf ' [%s]' \"$@\")\n"
                               "printf '%s\\n' \"$line\" >> '" + record.getFullPathName() + "'\n",
                               false, false, "\n");
        script.setExecutePermission(true);

        if (const char* path = std::getenv("PATH"))
            previousPath = path;
        auto path = script.getParentDirectory().getFullPathName();
        if (keepSystemPath)
            path << ":/usr/local/bin:/usr/bin:/bin";
        setenv("PATH", path.toRawUTF8(), 1);
    }

    ~FakeOpener()
    {
        if (previousPath)
            setenv("PATH", previousPath->c_str(), 1);
        folder.deleteRecursively();
    }

    /** The recorded invocations once there are `count` of them (a few seconds at most:
        the opener runs as a process of its own). */
    juce::StringArray invocations(int count) const
    {
        juce::StringArray lines;

        for (int attempt = 0; attempt < 500; ++attempt)
        {
            lines = juce::StringArray::fromLines(record.loadFileAsString().trimEnd());
            lines.removeEmptyStrings();

            if (lines.size() >= count)
                break;

            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }

        return lines;
    }

    /** The record's bytes once it holds `count` invocations, read without taking them
        for text. */
    std::string rawInvocations(int count) const
    {
        std::string bytes;

        for (int attempt = 0; attempt < 500; ++attempt)
        {
            std::ifstream in(record.getFullPathName().toStdString(), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());

            if (std::count(bytes.begin(), bytes.end(), '\n') >= count)
                break;

            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }

        return bytes;
    }

    const juce::File folder = folderOfItsOwn();
    const juce::File record = folder.getChildFile("record.txt");

private:
    std::optional<std::string> previousPath;
};
} // namespace

TEST(SafeLinks, OnlyPlainHttpAndHttpsLinksWithAHostAreAccepted)
{
    const char* accepted[] = {
        "https://example.com",
        "http://example.com/path?q=1&r=2#frag",
        "HTTPS://Example.com/Download",
        "https://user@host.example:8443/x",
        "https://[::1]:8080/",
        "https://x/a;b|c(d)*",
        "https://\xe4\xbe\x8b\xe3\x81\x88.jp/\xe3\x83\x91\xe3\x82\xb9",
    };
    const char* refused[] = {
        "",
        "example.com",
        "ftp://example.com/file",
        "file:///etc/passwd",
        "javascript:alert(1)//https://x",
        "https://",
        "https:///path",
        "https://:443/",
        "https://user@/x",
        "https://[/x",
        "http:/example.com",
        "https//example.com",
        "https://x/$(id)",
        "https://x/`id`",
        "https://x/a\"b",
        "https://x/a'b",
        "https://x/a\\b",
        "https://x/a b",
        " https://x/",
        "https://x/\t",
        "https://x/a\nb",
        "https://x/<script>",
        "https://x/a>b",
        "https://x/\x7f",
        "https://x/\xc2\x85",     // NEL, a C1 control
        "https://x/\xc2\xa0",     // no-break space
        "https://x/\xe2\x80\x83", // em space
    };

    for (const auto* text : accepted)
        EXPECT_TRUE(isSafeWebLink(juce::String::fromUTF8(text))) << text;

    for (const auto* text : refused)
        EXPECT_FALSE(isSafeWebLink(juce::String::fromUTF8(text))) << text;
}

TEST(SafeLinks, TheOpenerGetsTheTextAsItsOneArgumentAndNoShellSeesIt)
{
    FakeOpener opener(true);

    EXPECT_FALSE(openWebLink("https://x/$(touch pwned)"));
    EXPECT_FALSE(revealInFileManager(opener.folder.getChildFile("missing")));

    // A folder name that a shell would expand: a command substitution and both quotes.
    const auto odd = opener.folder.getChildFile("a $(touch pwned) \"b\" 'c' `d`");
    ASSERT_TRUE(odd.createDirectory());
    const auto fileInOdd = odd.getChildFile("Preset.tkshaperpreset");
    ASSERT_TRUE(fileInOdd.replaceWithText("{}"));

    const auto previousDirectory = juce::File::getCurrentWorkingDirectory();
    opener.folder.setAsCurrentWorkingDirectory();

    EXPECT_TRUE(openWebLink("https://example.com/a?b=1&c=2;d"));
    const auto first = opener.invocations(1);
    EXPECT_TRUE(revealInFileManager(odd));
    const auto second = opener.invocations(2);
    EXPECT_TRUE(revealInFileManager(fileInOdd));
    const auto lines = opener.invocations(3);

    previousDirectory.setAsCurrentWorkingDirectory();

    ASSERT_EQ(lines.size(), 3) << "a refused link started nothing";
    EXPECT_EQ(lines[0], "1 [https://example.com/a?b=1&c=2;d]");
    EXPECT_EQ(lines[1], "1 [" + odd.getFullPathName() + "]");
    EXPECT_EQ(lines[2], "1 [" + odd.getFullPathName() + "]") << "a file shows its folder";
    EXPECT_FALSE(opener.folder.getChildFile("pwned").exists()) << "a shell ran the name";
}

TEST(SafeLinks, APathsBytesReachTheOpenerUnchanged)
{
    FakeOpener opener(true);
    // A Latin-1 "é" beside the name that mending it into text gives.
    const auto base = opener.folder.getFullPathName().toStdString();
    const auto latin = base + "/Caf\xE9";
    const auto twin = base + "/Caf\xEF\xBF\xBD";
    // Removed here, byte for byte, before the opener's folder is removed through JUCE.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> removeFolders(
        &latin, [](const std::string* path) { std::filesystem::remove_all(*path); });
    ASSERT_TRUE(std::filesystem::create_directory(latin));
    ASSERT_TRUE(std::filesystem::create_directory(twin));
    std::ofstream(latin + "/Latin.tkshaperpreset") << "{}";

    EXPECT_FALSE(revealPathInFileManager(latin + "/missing.tkshaperpreset"));
    EXPECT_TRUE(revealPathInFileManager(latin + "/Latin.tkshaperpreset"));
    EXPECT_TRUE(revealPathInFileManager(latin));

    EXPECT_EQ(opener.rawInvocations(2), "1 [" + latin + "]\n1 [" + latin + "]\n");
}

TEST(SafeLinks, NoOpenerInstalledReportsFailure)
{
    FakeOpener opener(false);
    opener.folder.getChildFile("bin").getChildFile("xdg-open").deleteFile();

    EXPECT_FALSE(openWebLink("https://example.com"));
}

namespace
{
/** A child that exits at once with `code`, started under the number `pid`, which must be
    free; nothing where this process may not choose its children's numbers (that takes
    CAP_CHECKPOINT_RESTORE or CAP_SYS_ADMIN). */
std::optional<pid_t> childExitingUnder(pid_t pid, int code)
{
    pid_t wanted[] = {pid};
    clone_args args{};
    args.exit_signal = SIGCHLD;
    args.set_tid = reinterpret_cast<std::uint64_t>(wanted);
    args.set_tid_size = 1;
    const auto started = ::syscall(SYS_clone3, &args, sizeof args);
    if (started == 0)
        ::_exit(code);
    if (started < 0)
        return std::nullopt;
    return static_cast<pid_t>(started);
}
} // namespace

// In a host that collects its children itself, an opener's number is free as soon as it
// ends, and the host may start another child under it before the next look: that look must
// not take the other child's end, which is the host's to collect.
TEST(SafeLinks, AnOpenerNeverTakesTheEndOfAnotherChildThatGotItsNumber)
{
    const pid_t opener = ::fork();
    ASSERT_GE(opener, 0);
    if (opener == 0)
        ::_exit(0);
    OpenerProcess started(opener);
    // The host's handler collects it.
    ASSERT_EQ(::waitpid(opener, nullptr, 0), opener);

    const std::optional<pid_t> hostsChild = childExitingUnder(opener, 7);
    if (!hostsChild)
        GTEST_SKIP() << "this process may not choose a child's number";
    ASSERT_EQ(*hostsChild, opener);
    siginfo_t exited{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(*hostsChild), &exited, WEXITED | WNOWAIT), 0);

    EXPECT_TRUE(started.hasEnded());
    int status = 0;
    ASSERT_EQ(::waitpid(*hostsChild, &status, 0), *hostsChild) << "the opener's look took the host's child";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}


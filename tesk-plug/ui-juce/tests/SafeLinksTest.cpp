#include <tesk_ui_kit/tesk_ui_kit.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <linux/filter.h>
#include <linux/sched.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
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
/** How a host collects its children: most leave SIGCHLD alone and each owner waits for its
    own; some ignore it or set SA_NOCLDWAIT, so that the kernel reaps every child as it ends;
    some reap every child in a SIGCHLD handler of their own. */
enum class HostsSigchld
{
    kept,
    ignored,
    reapedByAHandler,
    noCldWait
};

void reapEveryChild(int)
{
    const int error = errno;
    while (::waitpid(-1, nullptr, WNOHANG) > 0)
    {
    }
    errno = error;
}

/** The host's way with SIGCHLD while it exists; the previous one comes back afterwards. */
class ScopedSigchld
{
public:
    explicit ScopedSigchld(HostsSigchld how)
    {
        struct sigaction action = {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | (how == HostsSigchld::noCldWait ? SA_NOCLDWAIT : 0);
        action.sa_handler = how == HostsSigchld::ignored            ? SIG_IGN
                            : how == HostsSigchld::reapedByAHandler ? reapEveryChild
                                                                    : SIG_DFL;
        ::sigaction(SIGCHLD, &action, &previous);
    }

    ~ScopedSigchld() { ::sigaction(SIGCHLD, &previous, nullptr); }

    ScopedSigchld(const ScopedSigchld&) = delete;
    ScopedSigchld& operator=(const ScopedSigchld&) = delete;

private:
    struct sigaction previous = {};
};

struct ProcessState
{
    pid_t pid;
    pid_t parent;
    char state; // 'Z' for a zombie
};

std::optional<ProcessState> stateOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    // The name, in parentheses, may hold anything, a ")" or a space too.
    const auto nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return std::nullopt;
    ProcessState found{pid, 0, '?'};
    std::istringstream(line.substr(nameEnd + 1)) >> found.state >> found.parent;
    return found;
}

/** This process's children, running or zombies, as /proc shows them. */
std::vector<ProcessState> childrenOfThisProcess()
{
    std::vector<ProcessState> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error))
    {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (const auto process = stateOf(std::stoi(name)); process && process->parent == ::getpid())
            children.push_back(*process);
    }
    return children;
}

std::vector<pid_t> newChildren(const std::vector<ProcessState>& before)
{
    std::vector<pid_t> added;
    for (const auto& child : childrenOfThisProcess())
        if (std::none_of(before.begin(), before.end(), [&](const auto& old) { return old.pid == child.pid; }))
            added.push_back(child.pid);
    return added;
}

/** Until `done` answers true, looking every millisecond, for at most five seconds. */
template <typename Condition>
bool within5Seconds(Condition done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/** A fake "xdg-open" that records "started <pid>" and, once `release` exists (at once when
    it is not held), "ended <pid>"; then it exits. It also ends once its folder is gone, so
    that a test that stops early leaves nothing running. */
class HeldOpener
{
public:
    explicit HeldOpener(bool held) : fake(true)
    {
        const auto record = fake.record.getFullPathName();
        const auto release = fake.folder.getChildFile("release").getFullPathName();
        const auto script = fake.folder.getChildFile("bin").getChildFile("xdg-open");
        script.replaceWithText("#!/bin/sh\nprintf 'started %s\\n' $$ >> '" + record + "'\nuntil [ -e '" + release
                                   + "' ] || [ ! -d '" + fake.folder.getFullPathName() + "' ]; do sleep 0.01; done\n"
                                   + "printf 'ended %s\\n' $$ >> '" + record + "'\n",
                               false, false, "\n");
        script.setExecutePermission(true);
        if (!held)
            letGo();
    }

    void letGo() { fake.folder.getChildFile("release").create(); }

    /** An interpreter that does not exist: the program's exec fails. */
    void makeUnstartable()
    {
        const auto script = fake.folder.getChildFile("bin").getChildFile("xdg-open");
        script.replaceWithText("#!/nonexistent/interpreter\n", false, false, "\n");
        script.setExecutePermission(true);
    }

    /** The programs' numbers once `count` of them have recorded `what`, else fewer. */
    std::vector<pid_t> programsThat(const juce::String& what, int count) const
    {
        std::vector<pid_t> found;
        within5Seconds(
            [&]
            {
                found.clear();
                for (const auto& line : juce::StringArray::fromLines(fake.record.loadFileAsString()))
                    if (line.startsWith(what + " "))
                        found.push_back(line.fromFirstOccurrenceOf(" ", false, false).getIntValue());
                return static_cast<int>(found.size()) >= count;
            });
        return found;
    }

    juce::File folder() const { return fake.folder; }

private:
    FakeOpener fake;
};

// Where the kernel has process descriptors but no wait through them (P_PIDFD came in 5.4), or
// a seccomp filter refuses that wait, waitid answers EINVAL. Set for the calling thread only,
// and for whatever it starts.
bool refuseWaitsThroughProcessDescriptors(int& error)
{
    constexpr auto firstArgument = offsetof(seccomp_data, args)
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
                                   + 4
#endif
        ;
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_waitid, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, firstArgument),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, P_PIDFD, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(std::size(code)), code};
    const bool set = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
                     && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
    error = set ? 0 : errno;
    return set;
}

enum class WaitThroughProcessDescriptors
{
    works,
    refused
};

enum class Program
{
    endsAtOnce,
    stillRunsWhenTheCallReturns,
    cannotBeStarted
};

using OpeningCase = std::tuple<HostsSigchld, WaitThroughProcessDescriptors, Program>;

std::string describe(const OpeningCase& openingCase)
{
    const char* hosts[] = {"SigchldKept", "SigchldIgnored", "AHandlerReapsEveryChild", "NoCldWait"};
    const auto [host, wait, program] = openingCase;
    return std::string(hosts[static_cast<int>(host)])
           + (wait == WaitThroughProcessDescriptors::works ? "WaitidByPidfdWorks" : "WaitidByPidfdRefused")
           + (program == Program::endsAtOnce                    ? "ProgramEndsAtOnce"
              : program == Program::stillRunsWhenTheCallReturns ? "ProgramStillRunsWhenTheCallReturns"
                                                                : "ProgramCannotBeStarted");
}

void PrintTo(const OpeningCase& openingCase, std::ostream* out)
{
    *out << describe(openingCase);
}

class Openings : public testing::TestWithParam<OpeningCase>
{
};

// An opening leaves the host nothing to wait for: not the program, which the plug-in would
// give up at unloading while it still runs, and not a zombie once it ends, whoever collects
// the host's children and whatever the kernel refuses.
TEST_P(Openings, LeaveTheHostNoChildAndNoZombie)
{
    constexpr int openings = 2;
    const HostsSigchld host = std::get<0>(GetParam());
    const WaitThroughProcessDescriptors wait = std::get<1>(GetParam());
    const Program program = std::get<2>(GetParam());
    const ScopedSigchld sigchld(host);
    HeldOpener opener(program == Program::stillRunsWhenTheCallReturns);
    if (program == Program::cannotBeStarted)
        opener.makeUnstartable();
    const auto before = childrenOfThisProcess();

    int opened = 0;
    int filterError = 0;
    int waitidError = 0;
    std::thread(
        [&]
        {
            if (wait == WaitThroughProcessDescriptors::refused)
            {
                if (!refuseWaitsThroughProcessDescriptors(filterError))
                    return;
                siginfo_t info{};
                ::waitid(P_PIDFD, 0, &info, WEXITED | WNOHANG);
                waitidError = errno;
            }
            for (int i = 0; i < openings; ++i)
                opened += revealPathInFileManager(opener.folder().getFullPathName().toStdString()) ? 1 : 0;
        })
        .join();
    if (filterError == EINVAL || filterError == EACCES || filterError == EPERM)
        GTEST_SKIP() << "no seccomp filter may be set here: " << std::strerror(filterError);
    ASSERT_EQ(filterError, 0) << std::strerror(filterError);
    if (wait == WaitThroughProcessDescriptors::refused)
        ASSERT_EQ(waitidError, EINVAL) << "the filter let waitid(P_PIDFD) through";
    if (program == Program::cannotBeStarted)
    {
        EXPECT_EQ(opened, 0) << "an opener whose exec failed reported as started";
        EXPECT_EQ(newChildren(before), std::vector<pid_t>{}) << "a child of the host's, running or a zombie";
        return;
    }
    EXPECT_EQ(opened, openings);

    const auto started = opener.programsThat("started", openings);
    ASSERT_EQ(started.size(), static_cast<size_t>(openings));
    EXPECT_EQ(newChildren(before), std::vector<pid_t>{}) << "a child of the host's, running or a zombie";

    opener.letGo();
    ASSERT_EQ(opener.programsThat("ended", openings).size(), static_cast<size_t>(openings));
    for (const pid_t pid : started)
        EXPECT_TRUE(within5Seconds(
            [pid]
            {
                const auto process = stateOf(pid);
                return !process || process->state == 'Z';
            }))
            << "program " << pid << " never exited";
    EXPECT_EQ(newChildren(before), std::vector<pid_t>{}) << "a zombie of the host's";
}

INSTANTIATE_TEST_SUITE_P(Hosts, Openings,
                         testing::Combine(testing::Values(HostsSigchld::kept, HostsSigchld::ignored,
                                                          HostsSigchld::reapedByAHandler, HostsSigchld::noCldWait),
                                          testing::Values(WaitThroughProcessDescriptors::works,
                                                          WaitThroughProcessDescriptors::refused),
                                          testing::Values(Program::endsAtOnce, Program::stillRunsWhenTheCallReturns,
                                                          Program::cannotBeStarted)),
                         [](const auto& info) { return describe(info.param); });

struct ChildStart
{
    pid_t pid;
    int error;
};

/** A child that exits at once with `code`, started under the number `pid`, which must be
    free. This process may choose its children's numbers only with CAP_CHECKPOINT_RESTORE or
    CAP_SYS_ADMIN, and on a kernel whose clone3 takes set_tid (5.5). */
ChildStart childExitingUnder(pid_t pid, int code)
{
    pid_t wanted[] = {pid};
    clone_args args{};
    args.exit_signal = SIGCHLD;
    args.set_tid = reinterpret_cast<std::uint64_t>(wanted);
    args.set_tid_size = 1;
    const auto started = ::syscall(SYS_clone3, &args, sizeof args);
    if (started == 0)
        ::_exit(code);
    return {static_cast<pid_t>(started), started < 0 ? errno : 0};
}

bool meansTheKernelMayNotChooseANumberHere(int error)
{
    // No clone3 (or one a seccomp filter hides), no set_tid in it, or not allowed to use it.
    return error == ENOSYS || error == E2BIG || error == EPERM || error == EACCES;
}

/** This process as a subreaper while it exists: what its children start and leave is its to
    collect, as a session manager's. */
class ScopedSubreaper
{
public:
    ScopedSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }
    ~ScopedSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0); }
    ScopedSubreaper(const ScopedSubreaper&) = delete;
    ScopedSubreaper& operator=(const ScopedSubreaper&) = delete;
};
} // namespace

// A host may start a child under a number that was an opener's once that opener has gone and
// been collected: an opening must not take that child's end, which is the host's to collect.
// Here the host is a subreaper, so the openers it collects are its own.
TEST(SafeLinks, AnOpeningNeverTakesTheEndOfAnotherChildThatGotAnOpenersNumber)
{
    const ScopedSubreaper subreaper;
    HeldOpener opener(false);
    const auto folder = opener.folder().getFullPathName().toStdString();

    ASSERT_TRUE(revealPathInFileManager(folder));
    const auto first = opener.programsThat("ended", 1);
    ASSERT_EQ(first.size(), 1u);
    // The host collects the opener it was left.
    ASSERT_EQ(::waitpid(first[0], nullptr, 0), first[0]);

    const ChildStart hostsChild = childExitingUnder(first[0], 7);
    if (meansTheKernelMayNotChooseANumberHere(hostsChild.error))
        GTEST_SKIP() << "this process may not choose a child's number: " << std::strerror(hostsChild.error);
    ASSERT_EQ(hostsChild.error, 0) << std::strerror(hostsChild.error);
    ASSERT_EQ(hostsChild.pid, first[0]);
    siginfo_t exited{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(hostsChild.pid), &exited, WEXITED | WNOWAIT), 0);

    EXPECT_TRUE(revealPathInFileManager(folder));
    const auto both = opener.programsThat("ended", 2);
    ASSERT_EQ(both.size(), 2u);
    ::waitpid(both[1], nullptr, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(hostsChild.pid, &status, 0), hostsChild.pid) << "the opening took the host's child";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

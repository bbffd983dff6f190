#include "ChildCallRecorder.h"
#include "DescriptorRecorder.h"
#include "ScopedSigchld.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

// JUCE runs child processes inside a host's process: gsettings and dconf when its Desktop
// starts on Linux, which, zenity and kdialog for the file chooser. Whatever the caller does with
// the process, the pipe it reads from must be closed once, and no descriptor that another
// thread of the host opened meanwhile may be closed with it. And the child goes with the
// process object: one that nobody waits for stays a zombie for as long as the host lives. Once
// it has been collected, its number is free for the system to give to any new process of the
// user: a kill or a wait aimed at it then reaches that process. Hosts differ in how children
// are collected (ScopedSigchld.h); where the host or the kernel took the child's exit status,
// the exit code JUCE answers must not read as success.

extern "C" pid_t __real_fork();

namespace
{
pid_t lastForked = 0;
} // namespace

// The link sends JUCE's fork() here too, so that the test knows its child's number.
extern "C" pid_t __wrap_fork()
{
    const pid_t pid = __real_fork();

    if (pid > 0)
        lastForked = pid;

    return pid;
}

namespace
{
constexpr int generousWaitMs = 10000;

struct ChildProcessCase
{
    const char* name;
    const char* script; // run by /bin/sh -c
    void (*drive)(juce::ChildProcess&);
    HostsSigchld sigchld = HostsSigchld::kept;
};

void PrintTo(const ChildProcessCase& childCase, std::ostream* out)
{
    *out << childCase.name;
}

void readInFull(juce::ChildProcess& child)
{
    EXPECT_EQ(child.readAllProcessOutput(), "ready\n");
}

void readInPart(juce::ChildProcess& child)
{
    char start[16];
    EXPECT_EQ(child.readProcessOutput(start, sizeof(start)), static_cast<int>(sizeof(start)));
}

void readTheFirstLine(juce::ChildProcess& child)
{
    char line[6];
    ASSERT_EQ(child.readProcessOutput(line, sizeof(line)), static_cast<int>(sizeof(line)));
    EXPECT_EQ(std::string(line, sizeof(line)), "ready\n");
}

void neverRead(juce::ChildProcess& child)
{
    EXPECT_TRUE(child.waitForProcessToFinish(generousWaitMs));
}

void killUnread(juce::ChildProcess& child)
{
    EXPECT_TRUE(child.kill());
    EXPECT_TRUE(child.waitForProcessToFinish(generousWaitMs));
}

void killAfterTheFirstLine(juce::ChildProcess& child)
{
    readTheFirstLine(child);
    killUnread(child);
}

// As JUCE's own lookups do when the program takes too long: the process is left running.
void timeOut(juce::ChildProcess& child)
{
    EXPECT_FALSE(child.waitForProcessToFinish(20));
}

void timeOutAfterTheFirstLine(juce::ChildProcess& child)
{
    readTheFirstLine(child);
    timeOut(child);
}

// As the file chooser does with the dialog's process: its timer sees that it has ended, which
// collects it, and the chooser kills it on its way out all the same.
void reapThenKill(juce::ChildProcess& child)
{
    ASSERT_TRUE(child.waitForProcessToFinish(generousWaitMs));
    EXPECT_FALSE(child.isRunning());
    child.getExitCode();
    EXPECT_TRUE(child.kill()) << "a child that has ended needs no signal to be gone";
}

// The child ends and somebody other than JUCE collects it before JUCE asks: the kernel, for a
// host that ignores SIGCHLD or sets SA_NOCLDWAIT, or the host's handler. Its number is free
// from then on.
void waitUntilTheHostHasCollectedIt()
{
    const auto procEntry = "/proc/" + std::to_string(lastForked);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(generousWaitMs);

    while (access(procEntry.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < deadline)
        usleep(1000);

    ASSERT_NE(access(procEntry.c_str(), F_OK), 0) << "the child was never collected by the host";
}

void askOnceItIsGoneThenKill(juce::ChildProcess& child)
{
    ASSERT_NO_FATAL_FAILURE(waitUntilTheHostHasCollectedIt());
    EXPECT_FALSE(child.isRunning());
    EXPECT_TRUE(child.kill()) << "a child that has ended needs no signal to be gone";
}

// As the file chooser does when it goes while its timer has not yet seen the dialog end.
void killOnceItIsGone(juce::ChildProcess& child)
{
    ASSERT_NO_FATAL_FAILURE(waitUntilTheHostHasCollectedIt());
    EXPECT_TRUE(child.kill()) << "a child that has ended needs no signal to be gone";
}

// What getExitCode() answers where no exit status was seen: never 0, and no status's value.
constexpr juce::uint32 noExitStatus = 0xffffffff;

void readTheExitCodeOnceEnded(juce::ChildProcess& child)
{
    ASSERT_TRUE(child.waitForProcessToFinish(generousWaitMs));
    EXPECT_EQ(child.getExitCode(), 3u);
}

void readTheExitCodeOnceItIsGone(juce::ChildProcess& child)
{
    ASSERT_NO_FATAL_FAILURE(waitUntilTheHostHasCollectedIt());
    EXPECT_EQ(child.getExitCode(), noExitStatus) << "its status was lost, and must not read as success";
}

void readTheExitCodeOnceKilledBySignal(juce::ChildProcess& child)
{
    ASSERT_TRUE(child.waitForProcessToFinish(generousWaitMs));
    EXPECT_EQ(child.getExitCode(), noExitStatus) << "a child ended by a signal did not succeed";
}

// As a caller that gives up waiting reads it, e.g. after its lookup's timeout.
void readTheExitCodeWhileItRuns(juce::ChildProcess& child)
{
    EXPECT_EQ(child.getExitCode(), noExitStatus) << "a child still running has not succeeded";
}

const ChildProcessCase childProcessCases[] = {
    {"OutputReadInFull", "echo ready", readInFull},
    {"OutputReadInPart", "exec yes", readInPart},
    {"OutputNeverRead", "echo ready", neverRead},
    {"KilledUnread", "exec sleep 5", killUnread},
    {"KilledAfterItsFirstLineIsRead", "echo ready; exec sleep 5", killAfterTheFirstLine},
    {"WaitTimedOutUnread", "exec sleep 5", timeOut},
    {"WaitTimedOutAfterItsFirstLineIsRead", "echo ready; exec sleep 5", timeOutAfterTheFirstLine},
    {"EndedReapedThenKilled", "exit 3", reapThenKill},
    {"EndedBySignalReapedThenKilled", "kill -KILL $$", reapThenKill},
    {"EndedWhereSigchldIsIgnoredAskedThenKilled", "exit 3", askOnceItIsGoneThenKill, HostsSigchld::ignored},
    {"EndedWhereAHandlerReapsEveryChildAskedThenKilled", "exit 3", askOnceItIsGoneThenKill,
     HostsSigchld::reapedByAHandler},
    {"EndedWhereSigchldIsIgnoredWaitedForThenKilled", "exit 3", reapThenKill, HostsSigchld::ignored},
    {"WaitTimedOutWhereSigchldIsIgnored", "exec sleep 5", timeOut, HostsSigchld::ignored},
    {"WaitTimedOutWhereAHandlerReapsEveryChild", "exec sleep 5", timeOut, HostsSigchld::reapedByAHandler},
    {"WaitTimedOutWhereSigchldHasNoCldWait", "exec sleep 5", timeOut, HostsSigchld::noCldWait},
    {"EndedWhereSigchldHasNoCldWaitAskedThenKilled", "exit 3", askOnceItIsGoneThenKill, HostsSigchld::noCldWait},
    {"EndedWhereSigchldIsIgnoredKilledUnasked", "exit 3", killOnceItIsGone, HostsSigchld::ignored},
    {"EndedWhereAHandlerReapsEveryChildKilledUnasked", "exit 3", killOnceItIsGone, HostsSigchld::reapedByAHandler},
    {"ExitedWith3ExitCodeRead", "exit 3", readTheExitCodeOnceEnded},
    {"ExitedWith3WhereSigchldIsIgnoredExitCodeRead", "exit 3", readTheExitCodeOnceItIsGone, HostsSigchld::ignored},
    {"ExitedWith3WhereAHandlerReapsEveryChildExitCodeRead", "exit 3", readTheExitCodeOnceItIsGone,
     HostsSigchld::reapedByAHandler},
    {"ExitedWith3WhereSigchldHasNoCldWaitExitCodeRead", "exit 3", readTheExitCodeOnceItIsGone,
     HostsSigchld::noCldWait},
    {"EndedBySignalExitCodeRead", "kill -KILL $$", readTheExitCodeOnceKilledBySignal},
    {"StillRunningExitCodeRead", "exec sleep 5", readTheExitCodeWhileItRuns},
};

class ChildProcessDescriptors : public testing::TestWithParam<ChildProcessCase>
{
protected:
    void runChildProcess()
    {
        const ScopedSigchld sigchld(GetParam().sigchld);
        juce::ChildProcess child;
        ASSERT_TRUE(child.start(juce::StringArray{"/bin/sh", "-c", GetParam().script},
                                juce::ChildProcess::wantStdOut));
        GetParam().drive(child);
    }
};

TEST_P(ChildProcessDescriptors, ClosesEachEndOfItsPipeOnceAndNothingElse)
{
    DescriptorRecorder recorder(false);
    runChildProcess();

    ASSERT_EQ(recorder.pipeDescriptors().size(), 2u);

    for (const auto& close : recorder.closes())
        EXPECT_TRUE(close.wasOpen) << "close of descriptor " << close.descriptor << ", which was not open";

    for (int end : recorder.pipeDescriptors())
        EXPECT_EQ(std::count_if(recorder.closes().begin(), recorder.closes().end(),
                                [end](const auto& close) { return close.descriptor == end; }),
                  1)
            << "closes of the pipe's descriptor " << end;

    EXPECT_EQ(recorder.closes().size(), recorder.pipeDescriptors().size()) << "closes in all";
}

TEST_P(ChildProcessDescriptors, LeavesOpenWhatAnotherThreadOpensMeanwhile)
{
    DescriptorRecorder recorder(true);
    runChildProcess();

    ASSERT_GT(recorder.anotherThreadsFileCount(), 0) << "no close to open another thread's file after";
    EXPECT_EQ(recorder.anotherThreadsFilesClosed(), std::vector<int>{})
        << "another thread's files closed under it, by number";
}

// The cases' children that outlive the wait sleep for 5 s; waiting for one to end would hold
// up the thread that deletes the process object (JUCE's message thread, for its lookups).
TEST_P(ChildProcessDescriptors, LeavesNoChildBehindAndNeverWaitsForOneToEndByItself)
{
    lastForked = 0;
    const auto start = std::chrono::steady_clock::now();
    runChildProcess();
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_GT(lastForked, 0);

    int state = 0;
    const pid_t found = waitpid(lastForked, &state, WNOHANG);
    const int error = errno;

    if (found == 0)
    {
        kill(lastForked, SIGKILL);
        waitpid(lastForked, &state, 0);
    }

    EXPECT_EQ(found, -1) << (found == 0 ? "the child still runs" : "the child was left a zombie");

    if (found == -1)
        EXPECT_EQ(error, ECHILD);

    EXPECT_LT(took, std::chrono::seconds(3));
}

const char* describe(const ChildCallRecorder::Call& call)
{
    return call.kind == ChildCallRecorder::Kind::kill ? "a kill() of the child" : "a waitpid() for the child";
}

TEST_P(ChildProcessDescriptors, NeitherSignalsNorWaitsForItsChildOnceItIsReaped)
{
    lastForked = 0;
    ChildCallRecorder recorder;
    runChildProcess();
    ASSERT_GT(lastForked, 0);

    // Collected by JUCE's wait, or found collected already: no longer this process's child.
    const auto& calls = recorder.calls();
    const auto reaping = std::find_if(calls.begin(), calls.end(),
                                      [](const auto& call)
                                      {
                                          return call.kind == ChildCallRecorder::Kind::wait
                                                 && (call.result == lastForked
                                                     || (call.pid == lastForked && call.result < 0
                                                         && call.error == ECHILD));
                                      });
    ASSERT_NE(reaping, calls.end()) << "the child was never collected";

    for (auto later = std::next(reaping); later != calls.end(); ++later)
        EXPECT_NE(later->pid, lastForked)
            << describe(*later) << " after it was collected"
            << (later->kind == ChildCallRecorder::Kind::kill ? ", signal " + std::to_string(later->signal)
                                                             : std::string());
}

INSTANTIATE_TEST_SUITE_P(Cases, ChildProcessDescriptors, testing::ValuesIn(childProcessCases),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace

#include "DescriptorRecorder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

// JUCE runs child processes inside a host's process: gsettings and dconf when its Desktop
// starts on Linux, which, zenity and kdialog for the file chooser. Whatever the caller does with
// the process, the pipe it reads from must be closed once, and no descriptor that another
// thread of the host opened meanwhile may be closed with it.
namespace
{
constexpr int generousWaitMs = 10000;

struct ChildProcessCase
{
    const char* name;
    const char* script; // run by /bin/sh -c
    void (*drive)(juce::ChildProcess&);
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
void timeOutAfterTheFirstLine(juce::ChildProcess& child)
{
    readTheFirstLine(child);
    EXPECT_FALSE(child.waitForProcessToFinish(20));
}

const ChildProcessCase childProcessCases[] = {
    {"OutputReadInFull", "echo ready", readInFull},
    {"OutputReadInPart", "exec yes", readInPart},
    {"OutputNeverRead", "echo ready", neverRead},
    {"KilledUnread", "exec sleep 5", killUnread},
    {"KilledAfterItsFirstLineIsRead", "echo ready; exec sleep 5", killAfterTheFirstLine},
    {"WaitTimedOutAfterItsFirstLineIsRead", "echo ready; exec sleep 5", timeOutAfterTheFirstLine},
};

class ChildProcessDescriptors : public testing::TestWithParam<ChildProcessCase>
{
protected:
    void runChildProcess()
    {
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

INSTANTIATE_TEST_SUITE_P(Cases, ChildProcessDescriptors, testing::ValuesIn(childProcessCases),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace

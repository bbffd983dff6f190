#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

/** Runs each task on a thread of its own and waits until all have ended or the deadline has
    passed. A thread still running then counts as stuck for good: it can be neither joined
    nor stopped, and the locks it holds would hang every later test. So the test is reported
    failed under `name` and the process ends with a failure, which CTest and a plain run both
    see as a failed test rather than a hung one. */
void runOnThreadsWithin(std::chrono::seconds deadline, const std::string& name,
                        const std::vector<std::function<void()>>& tasks);

#pragma once

#include <atomic>

// What the thread start test and its fixture library share.

/** The fixture's thread says that it runs, and runs the library's code until the test lets
    it end. */
struct FixtureThreadFlags
{
    std::atomic<bool> running{false};
    std::atomic<bool> mayEnd{false};
};

/** The fixture library's one export: starts a detached thread on `flags`; pthread_create's
    result. */
using StartFixtureThread = int (*)(FixtureThreadFlags* flags);
inline constexpr const char* startFixtureThreadName = "startFixtureThread";

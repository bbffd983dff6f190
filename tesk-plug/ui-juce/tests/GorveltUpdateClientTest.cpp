/*
 * Tests the update client with a scripted fetcher. FetchGate records each requested address, can
 * hold a fetch until it is released or cancelled, and returns a chosen FetchResult. The tests
 * cover the request address, how each answer maps to a CheckState, that checkOnce runs only once
 * and that recheck is ignored while busy. They also cover that destruction cancels a held fetch
 * and, in a death test, that a thread which cannot start leaves the client failed.
 */
#include <tesk_ui_update/tesk_ui_update.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tesk::ui::update
{
namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kBase = "https://updates.example.com";
const std::string kCheckUrl = "https://updates.example.com/api/versions/tesk-shaper/2026.09.170";
// Lists the older of the two newer versions first, so the expected newest-first order shows the
// client sorts.
const std::string kNewerBody = R"({"success":true,"data":[{"version":"2026.09.171"},{"version":"2026.10.1"}]})";

// The third field is the running version; the expected check address ends with it, and only
// versions above it count as newer.
GorveltUpdateClient::Config config(std::string base = kBase, std::string product = "tesk-shaper")
{
    return {std::move(base), std::move(product), "2026.09.170"};
}

// Records calls and, while closed, holds each fetch until it is opened or the
// client cancels it.
struct FetchGate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    int calls = 0;
    bool sawCancel = false;
    std::vector<std::string> urls;
    FetchResult result;

    // The lambda captures this, so the gate must outlive the client. While closed, it polls
    // cancelled every 5 ms, since cancellation arrives as a callback and not as a notification. It
    // returns result whether it was released or cancelled.
    Fetcher fetcher()
    {
        return [this](const std::string& url, const std::function<bool()>& cancelled) {
            std::unique_lock<std::mutex> lock(mutex);
            ++calls;
            urls.push_back(url);
            // Wakes waitForCalls, which waits on the same condition variable.
            changed.notify_all();
            while (! open)
            {
                if (cancelled())
                {
                    sawCancel = true;
                    break;
                }
                changed.wait_for(lock, 5ms);
            }
            return result;
        };
    }

    void setOpen(bool isOpen)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        open = isOpen;
        changed.notify_all();
    }

    bool waitForCalls(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Gives up after 5 s and returns false, so a fetch that never starts fails the ASSERT
        // instead of hanging the test.
        return changed.wait_for(lock, 5s, [&] { return calls >= count; });
    }

    int callCount()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
};

// Polls every 2 ms for up to 5 s until the state leaves checking. On timeout it returns the
// still-checking snapshot, so the expectation fails instead of blocking.
CheckSnapshot waitUntilSettled(const UpdateClient& client)
{
    const auto deadline = Clock::now() + 5s;
    auto snapshot = client.snapshot();
    while (snapshot.state == CheckState::checking && Clock::now() < deadline)
    {
        std::this_thread::sleep_for(2ms);
        snapshot = client.snapshot();
    }
    return snapshot;
}

TEST(GorveltUpdateClient, StartsIdleAndReportsItsVersion)
{
    FetchGate gate;
    GorveltUpdateClient client(config(), gate.fetcher());
    EXPECT_EQ(client.snapshot().state, CheckState::idle);
    EXPECT_TRUE(client.snapshot().versions.empty());
    EXPECT_EQ(client.currentVersion(), "2026.09.170");
    EXPECT_EQ(gate.callCount(), 0);
}

TEST(GorveltUpdateClient, AsksForProductAndVersionUnderTheBaseAddress)
{
    // One or several trailing slashes on the base are trimmed before the fixed path is appended,
    // while a path inside the base is kept.
    const std::pair<std::string, std::string> cases[] = {
        {kBase, kCheckUrl},
        {kBase + "/", kCheckUrl},
        {kBase + "///", kCheckUrl},
        {kBase + "/service/", "https://updates.example.com/service/api/versions/tesk-shaper/2026.09.170"},
    };
    for (const auto& [base, expected] : cases)
    {
        SCOPED_TRACE(base);
        FetchGate gate;
        // Any quick answer does here; only the requested address is checked.
        gate.result = {true, 304, ""};
        GorveltUpdateClient client(config(base), gate.fetcher());
        client.checkOnce();
        waitUntilSettled(client);
        ASSERT_EQ(gate.urls.size(), 1u);
        EXPECT_EQ(gate.urls[0], expected);
    }
}

TEST(GorveltUpdateClient, OutcomeFollowsTheAnswer)
{
    struct Case
    {
        const char* name;
        FetchResult result;
        CheckState state;
        std::vector<std::string> versions;
    };
    // Only a fetch that succeeded with 304 or 200 avoids failed. A 200 whose body does not decode,
    // or lists nothing newer, counts as up to date, and a false ok flag fails even with status
    // 200.
    const Case cases[] = {
        {"304", {true, 304, ""}, CheckState::upToDate, {}},
        {"200 with newer versions", {true, 200, kNewerBody}, CheckState::updateAvailable, {"2026.10.1", "2026.09.171"}},
        {"200 with only the running version", {true, 200, R"({"success":true,"data":[{"version":"2026.09.170"}]})"}, CheckState::upToDate, {}},
        {"200 that does not decode", {true, 200, "not json"}, CheckState::upToDate, {}},
        {"404", {true, 404, kNewerBody}, CheckState::failed, {}},
        {"500", {true, 500, ""}, CheckState::failed, {}},
        {"redirect", {true, 301, ""}, CheckState::failed, {}},
        {"transport failure", {false, 0, ""}, CheckState::failed, {}},
        {"failure that still carries a status", {false, 200, kNewerBody}, CheckState::failed, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FetchGate gate;
        gate.result = c.result;
        GorveltUpdateClient client(config(), gate.fetcher());
        client.checkOnce();
        const auto snapshot = waitUntilSettled(client);
        EXPECT_EQ(snapshot.state, c.state);
        std::vector<std::string> versions;
        for (const auto& info : snapshot.versions)
            versions.push_back(info.version);
        EXPECT_EQ(versions, c.versions);
    }
}

TEST(GorveltUpdateClient, FetcherThatThrowsCountsAsFailed)
{
    // An exception thrown by the fetcher on the worker thread must end in the failed state.
    GorveltUpdateClient client(config(), [](const std::string&, const std::function<bool()>&) -> FetchResult {
        throw std::runtime_error("boom");
    });
    client.checkOnce();
    EXPECT_EQ(waitUntilSettled(client).state, CheckState::failed);
}

TEST(GorveltUpdateClient, MissingBaseAddressOrProductFailsWithoutAnyFetch)
{
    // An empty base address, then an empty product: each fails before any fetch.
    for (const auto& cfg : {config(""), config(kBase, "")})
    {
        FetchGate gate;
        GorveltUpdateClient client(cfg, gate.fetcher());
        client.checkOnce();
        EXPECT_EQ(waitUntilSettled(client).state, CheckState::failed);
        EXPECT_EQ(gate.callCount(), 0);
    }
}

TEST(GorveltUpdateClient, CheckOnceRunsOnlyTheFirstTimeWhateverTheOutcome)
{
    FetchGate gate;
    gate.result = {false, 0, ""};
    GorveltUpdateClient client(config(), gate.fetcher());
    client.checkOnce();
    EXPECT_EQ(waitUntilSettled(client).state, CheckState::failed);

    // Later calls after a failure fetch nothing; the 50 ms sleep gives any stray fetch time to be
    // counted.
    client.checkOnce();
    client.checkOnce();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(gate.callCount(), 1);
    EXPECT_EQ(client.snapshot().state, CheckState::failed);
}

TEST(GorveltUpdateClient, RecheckWhileBusyDoesNothingAndAfterwardsStartsANewCheck)
{
    FetchGate gate;
    gate.result = {false, 0, ""};
    gate.setOpen(false);
    GorveltUpdateClient client(config(), gate.fetcher());

    client.checkOnce();
    ASSERT_TRUE(gate.waitForCalls(1));
    // Rechecks while the first fetch is held are ignored, so the count is still one after release.
    client.recheck();
    client.recheck();
    EXPECT_EQ(client.snapshot().state, CheckState::checking);

    gate.setOpen(true);
    EXPECT_EQ(waitUntilSettled(client).state, CheckState::failed);
    EXPECT_EQ(gate.callCount(), 1);

    gate.setOpen(false);
    client.recheck();
    // The new check shows at once, before its fetch has even begun.
    EXPECT_EQ(client.snapshot().state, CheckState::checking);
    ASSERT_TRUE(gate.waitForCalls(2));
    // The held second fetch returns whatever result holds when it is released, so this answer is
    // the one the client decodes.
    gate.result = {true, 200, kNewerBody};
    gate.setOpen(true);
    EXPECT_EQ(waitUntilSettled(client).state, CheckState::updateAvailable);

    // checkOnce after a recheck has started one does nothing either.
    client.checkOnce();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(gate.callCount(), 2);
}

TEST(GorveltUpdateClient, DestroyingDuringAFetchCancelsItPromptly)
{
    FetchGate gate;
    gate.result = {true, 200, kNewerBody};
    gate.setOpen(false);
    // Held in a unique_ptr so reset destroys the client while its fetch is still held.
    auto client = std::make_unique<GorveltUpdateClient>(config(), gate.fetcher());
    client->checkOnce();
    ASSERT_TRUE(gate.waitForCalls(1));

    const auto start = Clock::now();
    client.reset();
    // The closed gate ends its wait only through cancelled(), so finishing within 2 s shows the
    // destructor cancelled the fetch.
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_TRUE(gate.sawCancel);
}

// Exits 0 when a thread that cannot start leaves the client failed rather
// than checking, and a later recheck works again.
[[noreturn]] void checkWithoutRoomForAThread()
{
    FetchGate gate;
    gate.result = {true, 304, ""};
    GorveltUpdateClient client(config(), gate.fetcher());

    // The worker cannot start when the address space has no room for its stack.
    rlimit original{};
    // The original limit is saved so it can be restored right after the attempt.
    getrlimit(RLIMIT_AS, &original);
    // The first field of /proc/self/statm is the process's total size in pages; pages stays 0 when
    // it cannot be read.
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    rlimit tight = original;
    // Allows the current size, counted in 4096-byte pages, plus 1 MiB: for 10000 pages that is
    // 40960000 + 1048576 = 42008576 bytes, leaving less room than the worker's stack needs.
    tight.rlim_cur = static_cast<rlim_t>(pages) * 4096 + (1u << 20);
    setrlimit(RLIMIT_AS, &tight);

    // checkOnce passes the thread-start std::system_error on to its caller, which is why
    // UpdatePrompt::checkAtStartup catches it.
    bool threw = false;
    try
    {
        client.checkOnce();
    }
    catch (const std::system_error&)
    {
        threw = true;
    }
    // The limit is restored before anything else, so the recheck below has room for its thread.
    setrlimit(RLIMIT_AS, &original);
    // Exit codes 1, 2 and 3 tell which step failed: no exception, a state other than failed, or a
    // recheck that did not end up to date.
    if (! threw)
        std::exit(1);
    if (client.snapshot().state != CheckState::failed)
        std::exit(2);

    client.recheck();
    std::exit(waitUntilSettled(client).state == CheckState::upToDate ? 0 : 3);
}

TEST(GorveltUpdateClientDeathTest, FailedThreadStartReportsFailedAndAllowsARecheck)
{
    // The threadsafe style runs the child by re-executing the test binary, so the lowered limit
    // and std::exit affect only that child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern accepts any stderr output; only exit code 0 passes.
    EXPECT_EXIT(checkWithoutRoomForAThread(), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace tesk::ui::update

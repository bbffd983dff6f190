/*
 * Runs one update check at a time on a worker thread. startCheck publishes checking and spawns the
 * thread; runCheck builds the URL, calls the fetcher with a cancel callback, turns the response
 * into a state and a version list, and publishes them under the mutex, where snapshot copies them.
 * started makes checkOnce start at most once, busy makes recheck refuse while a thread runs, and
 * the destructor sets cancelled and joins.
 */
#include "GorveltUpdateClient.h"

#include "UpdateResponse.h"

#include <system_error>
#include <utility>

namespace tesk::ui::update
{
namespace
{

constexpr int kStatusOk = 200;
constexpr int kStatusNotModified = 304;

// Trailing slashes are stripped so none doubles up: base "svc//", product "p" and version "1.2"
// give "svc/api/versions/p/1.2".
std::string checkUrl(const GorveltUpdateClient::Config& config)
{
    auto base = config.baseUrl;
    while (! base.empty() && base.back() == '/')
        base.pop_back();
    return base + "/api/versions/" + config.product + "/" + config.currentVersion;
}

} // namespace

GorveltUpdateClient::GorveltUpdateClient(Config configToUse, Fetcher fetcherToUse)
    : config(std::move(configToUse)),
      fetcher(std::move(fetcherToUse))
{
}

GorveltUpdateClient::~GorveltUpdateClient()
{
    // Setting cancelled makes the fetcher's cancel callback return true, so the join below should
    // not wait out a whole request.
    cancelled.exchange(true);
    if (worker.joinable())
        worker.join();
}

void GorveltUpdateClient::checkOnce()
{
    if (started)
        return;
    started = true;
    startCheck();
}

void GorveltUpdateClient::recheck()
{
    if (busy.load())
        return;
    started = true;
    startCheck();
}

CheckSnapshot GorveltUpdateClient::snapshot() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return {state, versions};
}

std::string GorveltUpdateClient::currentVersion() const
{
    return config.currentVersion;
}

void GorveltUpdateClient::startCheck()
{
    // Assigning to a still-joinable std::thread ends the process, so the previous worker is joined
    // first.
    if (worker.joinable())
        worker.join();
    // Published before the thread exists, so snapshot never shows the previous result once a new
    // check has begun.
    publish(CheckState::checking, {});
    busy.exchange(true);
    try
    {
        worker = std::thread([this] {
            runCheck();
            busy.exchange(false);
        });
    }
    catch (const std::system_error&)
    {
        // Without this the client would show "checking" for good and refuse
        // every later recheck.
        busy.exchange(false);
        publish(CheckState::failed, {});
        // Rethrown so the caller sees the failure, with the state already set to failed.
        throw;
    }
}

void GorveltUpdateClient::runCheck()
{
    // Nothing may escape a std::thread: it would end the host process.
    try
    {
        if (config.baseUrl.empty() || config.product.empty())
        {
            publish(CheckState::failed, {});
            return;
        }

        const auto result = fetcher(checkUrl(config), [this] { return cancelled.load(); });
        // A cancelled check publishes nothing, because the destructor is tearing the client down.
        if (cancelled.load())
            return;

        if (result.success && result.status == kStatusNotModified)
        {
            publish(CheckState::upToDate, {});
        }
        else if (result.success && result.status == kStatusOk)
        {
            // decodeResponse yields the newer versions; an empty list counts as up to date.
            auto newer = decodeResponse(config.currentVersion, result.body);
            const auto outcome = newer.empty() ? CheckState::upToDate : CheckState::updateAvailable;
            publish(outcome, std::move(newer));
        }
        else
        {
            publish(CheckState::failed, {});
        }
    }
    catch (...)
    {
        // Exceptions from the fetcher or the decoder become failed, unless the check was
        // cancelled.
        if (! cancelled.load())
            publish(CheckState::failed, {});
    }
}

void GorveltUpdateClient::publish(CheckState newState, std::vector<VersionInfo> newVersions)
{
    const std::lock_guard<std::mutex> lock(mutex);
    state = newState;
    versions = std::move(newVersions);
}

} // namespace tesk::ui::update

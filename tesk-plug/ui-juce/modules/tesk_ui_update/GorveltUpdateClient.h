#pragma once

#include "Fetcher.h"
#include "UpdateClient.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tesk::ui::update
{

/** Asks the maker's update service, on a thread of its own, which versions are
    newer than the running one. The destructor cancels a check in flight and
    waits for its thread. */
class GorveltUpdateClient : public UpdateClient
{
public:
    struct Config
    {
        /** HTTPS base address of the service; trailing slashes do not matter. */
        std::string baseUrl;
        std::string product;
        std::string currentVersion;
    };

    GorveltUpdateClient(Config config, Fetcher fetcher);
    ~GorveltUpdateClient() override;

    GorveltUpdateClient(const GorveltUpdateClient&) = delete;
    GorveltUpdateClient& operator=(const GorveltUpdateClient&) = delete;

    /** Both may throw the std::system_error of std::thread; the state is then failed. */
    void checkOnce() override;
    void recheck() override;

    CheckSnapshot snapshot() const override;
    std::string currentVersion() const override;

private:
    void startCheck();
    void runCheck();
    void publish(CheckState newState, std::vector<VersionInfo> newVersions);

    Config config;
    Fetcher fetcher;
    mutable std::mutex mutex;
    CheckState state = CheckState::idle;
    std::vector<VersionInfo> versions;
    bool started = false;
    std::atomic<bool> busy{false};
    std::atomic<bool> cancelled{false};
    std::thread worker;
};

} // namespace tesk::ui::update

#pragma once

#include <string>
#include <vector>

namespace tesk::ui::update
{

enum class CheckState
{
    idle = 0,
    checking = 1,
    upToDate = 2,
    updateAvailable = 3,
    failed = 4
};

/** One version the update service offers. */
struct VersionInfo
{
    std::string version;
    std::string title;
    std::string body;
    std::string videoUrl;
    std::string macDownloadUrl;
    std::string windowsDownloadUrl;
    std::string linuxDownloadUrl;
};

struct CheckSnapshot
{
    CheckState state = CheckState::idle;
    /** Newer versions, newest first; empty unless state is updateAvailable. */
    std::vector<VersionInfo> versions;
};

/** Where the update UI gets the check's state and the newer versions from. */
class UpdateClient
{
public:
    virtual ~UpdateClient() = default;

    /** Starts the check unless one was ever started. */
    virtual void checkOnce() = 0;

    /** Starts a new check unless one is running. */
    virtual void recheck() = 0;

    /** A consistent copy of the state and the list; callable from any thread. */
    virtual CheckSnapshot snapshot() const = 0;

    virtual std::string currentVersion() const = 0;
};

} // namespace tesk::ui::update

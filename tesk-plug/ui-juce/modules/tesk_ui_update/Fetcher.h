#pragma once

#include <functional>
#include <string>

namespace tesk::ui::update
{

struct FetchResult
{
    /** A well-formed HTTP response arrived, whatever its status. */
    bool success = false;
    int status = 0;
    std::string body;
};

/** One blocking GET of url; should return soon after cancelled() turns true. */
using Fetcher = std::function<FetchResult(const std::string& url, const std::function<bool()>& cancelled)>;

} // namespace tesk::ui::update

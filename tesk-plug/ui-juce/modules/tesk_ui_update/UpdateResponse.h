#pragma once

#include "UpdateClient.h"

#include <picojson.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tesk::ui::update
{

/** The versions of a 200 answer that are newer than currentVersion, newest
    first. Anything undecodable gives an empty list; never throws. */
std::vector<VersionInfo> decodeResponse(const std::string& currentVersion, const std::string& body);

/** year.month.build as year * 10^8 + month * 10^6 + build, or -1 when the
    text is not of that form (exactly 4, 2 and at least 1 ASCII digits). */
int64_t parseVersionNumber(const std::string& text);

namespace detail
{
VersionInfo readVersionInfo(const picojson::value& value);
std::string stringField(const picojson::object& object, const char* key);
} // namespace detail

} // namespace tesk::ui::update

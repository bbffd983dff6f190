/*
 * Turns the update service's JSON answer into the versions newer than the running one, newest
 * first. decodeResponse parses the body and requires a true success flag. It reads data as one
 * object or an array, drops every entry whose version does not parse or is not above the current
 * number, and sorts the rest by parseVersionNumber. Any parse failure or exception gives an empty
 * list.
 */
#include "UpdateResponse.h"

#include <json_parse.h>

#include <algorithm>
#include <limits>

namespace tesk::ui::update
{
namespace
{

constexpr int64_t kYearFactor = 100000000;
constexpr int64_t kMonthFactor = 1000000;

bool isAsciiDigits(const std::string& text)
{
    // Empty text is rejected, so a missing year, month or build part never passes.
    return ! text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// -1 when the digits do not fit a signed 64-bit number.
int64_t digitsValue(const std::string& digits)
{
    // Before each step it checks that value * 10 + digit stays within int64_t; twenty nines, for
    // example, overflow and give -1.
    constexpr auto max = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (const char c : digits)
    {
        const int64_t digit = c - '0';
        if (value > (max - digit) / 10)
            return -1;
        value = value * 10 + digit;
    }
    return value;
}

// The service's answer is outside input: a failed parse is just "nothing offered".
bool parseJson(const std::string& text, picojson::value& root)
{
    // parseJsonSafely signals failure through a non-empty result; an empty result means root was
    // filled.
    return tesk::db::parseJsonSafely(text, root).empty();
}

std::vector<VersionInfo> readOfferedVersions(const picojson::value& root)
{
    if (! root.is<picojson::object>())
        return {};
    const auto& object = root.get<picojson::object>();

    // success must be present, a JSON boolean and true; any other answer offers nothing.
    const auto success = object.find("success");
    if (success == object.end() || ! success->second.is<bool>() || ! success->second.get<bool>())
        return {};

    const auto data = object.find("data");
    if (data == object.end())
        return {};
    // A single object in data counts as a one-version list.
    if (data->second.is<picojson::object>())
        return {detail::readVersionInfo(data->second)};
    if (! data->second.is<picojson::array>())
        return {};

    std::vector<VersionInfo> versions;
    // Elements that are not objects become empty VersionInfo values; decodeResponse then drops
    // them because an empty version does not parse.
    for (const auto& element : data->second.get<picojson::array>())
        versions.push_back(detail::readVersionInfo(element));
    return versions;
}

} // namespace

int64_t parseVersionNumber(const std::string& text)
{
    // The text needs exactly two dots; a single dot or a third dot gives -1.
    const auto firstDot = text.find('.');
    if (firstDot == std::string::npos)
        return -1;
    const auto secondDot = text.find('.', firstDot + 1);
    if (secondDot == std::string::npos || text.find('.', secondDot + 1) != std::string::npos)
        return -1;

    const auto year = text.substr(0, firstDot);
    const auto month = text.substr(firstDot + 1, secondDot - firstDot - 1);
    const auto build = text.substr(secondDot + 1);
    // Example: "1234.05.67" splits into 1234, 05 and 67 and gives 1234 * 10^8 + 5 * 10^6 + 67 =
    // 123405000067; "123.05.67" fails the four-digit year check.
    if (year.size() != 4 || month.size() != 2 || ! isAsciiDigits(year) || ! isAsciiDigits(month) || ! isAsciiDigits(build))
        return -1;

    const auto buildValue = digitsValue(build);
    // Year and month are at most 9999 and 99 here, so this sum cannot overflow. Only the build can
    // overflow, and digitsValue and the next check catch that.
    const auto yearAndMonth = digitsValue(year) * kYearFactor + digitsValue(month) * kMonthFactor;
    if (buildValue < 0 || buildValue > std::numeric_limits<int64_t>::max() - yearAndMonth)
        return -1;
    return yearAndMonth + buildValue;
}

std::vector<VersionInfo> decodeResponse(const std::string& currentVersion, const std::string& body)
{
    // Without a parsable running version nothing can be compared, so nothing is offered.
    const auto current = parseVersionNumber(currentVersion);
    if (current < 0)
        return {};

    std::vector<VersionInfo> versions;
    try
    {
        picojson::value root;
        if (! parseJson(body, root))
            return {};
        versions = readOfferedVersions(root);
    }
    catch (...)
    {
        return {};
    }

    // Keeps only versions strictly above the running one; an entry equal to it or unparsable is
    // removed.
    versions.erase(std::remove_if(versions.begin(), versions.end(),
                                  [current](const VersionInfo& info) {
                                      const auto number = parseVersionNumber(info.version);
                                      return number < 0 || number <= current;
                                  }),
                   versions.end());
    // Sorts in descending order so front() is the newest. std::sort is not stable, so entries with
    // equal numbers come in no set order.
    std::sort(versions.begin(), versions.end(), [](const VersionInfo& a, const VersionInfo& b) {
        return parseVersionNumber(a.version) > parseVersionNumber(b.version);
    });
    return versions;
}

namespace detail
{

VersionInfo readVersionInfo(const picojson::value& value)
{
    if (! value.is<picojson::object>())
        return {};
    const auto& object = value.get<picojson::object>();
    // Each field is empty when missing or not a string; the Linux link is read from
    // linuxTarballDownloadUrl.
    return {stringField(object, "version"),
            stringField(object, "descriptionTitle"),
            stringField(object, "descriptionBody"),
            stringField(object, "descriptionVideoLink"),
            stringField(object, "macDownloadUrl"),
            stringField(object, "windowsDownloadUrl"),
            stringField(object, "linuxTarballDownloadUrl")};
}

std::string stringField(const picojson::object& object, const char* key)
{
    const auto member = object.find(key);
    if (member == object.end() || ! member->second.is<std::string>())
        return {};
    return member->second.get<std::string>();
}

} // namespace detail

} // namespace tesk::ui::update

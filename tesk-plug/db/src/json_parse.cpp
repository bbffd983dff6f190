/*
 * Parses JSON through picojson's generic parse driver, with a context that counts the nesting of
 * objects and arrays alike. Each nested array item or object member gets a fresh context holding
 * the depth still allowed at its level. parseJsonSafely starts that context at kMaxJsonDepth and
 * turns every failure, reported or thrown, into a reason string.
 */
#include "json_parse.h"

#include <cstdint>
#include <exception>
#include <stdexcept>

namespace tesk::db {
namespace {

// picojson's own parse context limits the nesting of arrays only: nested
// objects recurse without bound, and a small crafted file overflows the
// stack. This one counts objects and arrays alike and otherwise builds the
// same values.
class DepthLimitedContext {
public:
    DepthLimitedContext(picojson::value* target, std::size_t levelsLeft)
        : out(target), depthLeft(levelsLeft)
    {
    }

    DepthLimitedContext(const DepthLimitedContext&) = delete;
    DepthLimitedContext& operator=(const DepthLimitedContext&) = delete;

    bool set_null()
    {
        *out = picojson::value();
        return true;
    }

    bool set_bool(bool b)
    {
        *out = picojson::value(b);
        return true;
    }

#ifdef PICOJSON_USE_INT64
    bool set_int64(std::int64_t i)
    {
        *out = picojson::value(i);
        return true;
    }
#endif

    bool set_number(double f)
    {
        *out = picojson::value(f);
        return true;
    }

    template <typename Iter>
    bool parse_string(picojson::input<Iter>& in)
    {
        *out = picojson::value(picojson::string_type, false);
        return picojson::_parse_string(out->get<std::string>(), in);
    }

    bool parse_array_start() { return enter(picojson::array_type); }

    template <typename Iter>
    bool parse_array_item(picojson::input<Iter>& in, std::size_t)
    {
        auto& items = out->get<picojson::array>();
        items.push_back(picojson::value());
        // The child copies this level's remaining depth, and only its own enter lowers it, so
        // siblings never use up each other's budget: with 100, "[[1]]" enters at 99, then 98.
        DepthLimitedContext item(&items.back(), depthLeft);
        return picojson::_parse(item, in);
    }

    bool parse_array_stop(std::size_t) { return true; }

    bool parse_object_start() { return enter(picojson::object_type); }

    template <typename Iter>
    bool parse_object_item(picojson::input<Iter>& in, const std::string& key)
    {
        // operator[] makes the member, or reuses it for a repeated key, so the later value
        // replaces the earlier.
        DepthLimitedContext member(&out->get<picojson::object>()[key], depthLeft);
        return picojson::_parse(member, in);
    }

    bool parse_object_stop() { return true; }

private:
    bool enter(int type)
    {
        // Returning false makes the driver stop and report the text as a parse error.
        if (depthLeft == 0)
            return false;
        --depthLeft;
        *out = picojson::value(type, false);
        return true;
    }

    picojson::value* out;
    std::size_t depthLeft;
};

} // namespace

std::string parseJsonSafely(std::string_view text, picojson::value& out)
{
    // An empty view may hold a null pointer; pointing at a literal keeps first and last usable as
    // a range.
    const char* first = text.empty() ? "" : text.data();
    const char* last = first + text.size();
    std::string error;
    try {
        DepthLimitedContext context(&out, kMaxJsonDepth);
        picojson::_parse(context, first, last, &error);
    } catch (const std::overflow_error&) {
        error = "number out of range";
    } catch (const std::exception& e) {
        error = *e.what() != '\0' ? e.what() : "parser failure";
    } catch (...) {
        error = "parser failure";
    }
    return error;
}

} // namespace tesk::db

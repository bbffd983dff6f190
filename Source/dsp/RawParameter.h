#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

/** One of the parameter state's raw values as the engine reads it. A parameter that the
    state lacks reads as the caller's fallback. A value that is not finite (a host's broken
    automation: one NaN would otherwise silence a band for good) reads as the last finite
    value this reader saw, or the fallback before it saw one. Reading is lock-free and may
    happen on any thread. */
class RawParameter
{
public:
    RawParameter() = default;
    RawParameter(const RawParameter&) = delete;
    RawParameter& operator=(const RawParameter&) = delete;

    void connect(const std::atomic<float>* source) noexcept
    {
        value = source;
        lastFinite.store(std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
    }

    bool isConnected() const noexcept { return value != nullptr; }

    float read(float fallback) const noexcept
    {
        if (value == nullptr)
            return fallback;

        const float current = value->load(std::memory_order_relaxed);

        if (std::isfinite(current))
        {
            lastFinite.store(current, std::memory_order_relaxed);
            return current;
        }

        const float last = lastFinite.load(std::memory_order_relaxed);
        return std::isfinite(last) ? last : fallback;
    }

    /** A choice parameter's index: the value rounded to the nearest integer, halves away
        from zero. */
    int choice(int fallback) const noexcept
    {
        // Limited first: rounding a float beyond the range of long is undefined.
        const float limited = std::clamp(read(static_cast<float>(fallback)), -1.0e6f, 1.0e6f);
        return static_cast<int>(std::lround(limited));
    }

    /** A switch counts as on from 0.5 upwards. */
    bool isOn(bool fallback) const noexcept { return read(fallback ? 1.0f : 0.0f) >= 0.5f; }

private:
    const std::atomic<float>* value = nullptr;
    mutable std::atomic<float> lastFinite{std::numeric_limits<float>::quiet_NaN()};
};

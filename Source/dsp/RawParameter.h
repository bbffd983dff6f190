#pragma once

#include <atomic>
#include <cmath>

// Reading the parameter state's raw values on the audio thread: a parameter that the
// state lacks reads as the caller's fallback.
namespace shaper::raw
{
inline float read(const std::atomic<float>* value, float fallback) noexcept
{
    return value != nullptr ? value->load(std::memory_order_relaxed) : fallback;
}

/** A choice parameter's index: its raw value rounded to the nearest integer, halves away
    from zero. */
inline int choice(const std::atomic<float>* value, int fallback) noexcept
{
    return value != nullptr ? static_cast<int>(std::lround(value->load(std::memory_order_relaxed))) : fallback;
}

/** A switch counts as on from 0.5 upwards. */
inline bool isOn(const std::atomic<float>* value, bool fallback) noexcept
{
    return value != nullptr ? value->load(std::memory_order_relaxed) >= 0.5f : fallback;
}
} // namespace shaper::raw

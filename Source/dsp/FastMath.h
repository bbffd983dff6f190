#pragma once

#include <bit>
#include <cstdint>

/** Powers the engine takes for every sample, free of branches, calls and conversions to
    double, so that the compiler vectorises the loops that use them. */
namespace fastmath
{
/** 2^x for x from -126 to 0: within 1e-7 of the exact value, exactly 1 at 0. */
inline float exp2OfNonPositive(float x) noexcept
{
    // Adding 1.5 * 2^23 rounds x to a whole number n, which then sits in the low bits.
    const float shifted = x + 12582912.0f;
    const float fraction = x - (shifted - 12582912.0f); // -0.5..0.5
    const auto whole = std::bit_cast<std::int32_t>(shifted) - 0x4B400000;

    // 2^f = 1 + f g(f), g fitted on -0.5..0.5.
    float g = 0.000154531634f;
    g = g * fraction + 0.00133908633f;
    g = g * fraction + 0.00961808302f;
    g = g * fraction + 0.0555035695f;
    g = g * fraction + 0.240226507f;
    g = g * fraction + 0.693147182f;

    return (1.0f + fraction * g) * std::bit_cast<float>((whole + 127) << 23);
}

/** log2 of t for t from the smallest normal float to 1 (smaller values, 0 among them, read
    as that smallest one): a few units in the last place, exactly 0 at 1. */
inline float log2OfUnit(float t) noexcept
{
    constexpr float smallestNormal = 1.17549435e-38f;
    const auto bits = std::bit_cast<std::int32_t>(t < smallestNormal ? smallestNormal : t);

    // t = m 2^e with m in 1/sqrt(2)..sqrt(2), so that ln m is small around m = 1.
    float m = std::bit_cast<float>((bits & 0x007FFFFF) | 0x3F800000);
    float e = static_cast<float>((bits >> 23) - 127);
    const bool high = m > 1.41421356f;
    m = high ? m * 0.5f : m;
    e = high ? e + 1.0f : e;

    // ln m = 2 atanh(s) = 2 (s + s^3/3 + s^5/5 + ...), s = (m - 1) / (m + 1), |s| < 0.172: the
    // terms up to s^9 leave an error below 1e-16 of the value.
    const float s = (m - 1.0f) / (m + 1.0f);
    const float z = s * s;
    float series = 1.0f / 9.0f;
    series = series * z + 1.0f / 7.0f;
    series = series * z + 1.0f / 5.0f;
    series = series * z + 1.0f / 3.0f;
    series = series * z + 1.0f;

    constexpr float twoOverLn2 = 2.88539008f;
    return e + twoOverLn2 * s * series;
}

/** t^exponent for t from 0 to 1 and a positive exponent; within 2e-7 of the exact value. */
inline float powOfUnit(float t, float exponent) noexcept
{
    const float x = exponent * log2OfUnit(t);
    return exp2OfNonPositive(x < -126.0f ? -126.0f : x);
}
} // namespace fastmath

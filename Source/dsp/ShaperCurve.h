#pragma once

#include "ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace shaper::shapes
{
/** One curve breakpoint: position in the cycle, level, and the curvature of the segment
    that starts here. */
struct Point
{
    float x = 0.0f; // 0..1
    float y = 0.0f; // 0..1, 1 is the top of the curve
    float c = 0.0f; // -1..1, 0 is a straight line
};
} // namespace shaper::shapes

/** The read side of one band's 32-point curve. The audio thread evaluates it every sample
    and the curve editor draws from the same object, so evaluation reads the parameters
    directly and keeps only a search hint of its own. */
class ShaperCurve
{
public:
    static constexpr int kNumPoints = kNumCurvePoints;
    static constexpr int kLastSegment = kNumPoints - 2;

    struct Segment
    {
        float x0 = 0.0f;
        float y0 = 0.0f;
        float x1 = 0.0f;
        float y1 = 0.0f;
        float c = 0.0f;
    };

    ShaperCurve();

    void connectAPVTS(juce::AudioProcessorValueTreeState& apvts, Band band);

    Segment loadSegment(int index) const;
    float evaluate(float position) const;

    /** Keeps the points' current finite values as the ones a non-finite value (a host's
        broken automation) reads as. The audio thread calls it once per block. */
    void rememberFiniteValues();

    /** The curvature law of one segment: t in 0..1 raised to 2^(-3c). */
    static float shapeSegment(float t, float curvature);

private:
    using Values = std::array<const std::atomic<float>*, kNumPoints>;
    using FiniteValues = std::array<std::atomic<float>, kNumPoints>;

    // A point's value as it is, or (finiteOnly) with a non-finite value read as the last
    // finite one.
    template <bool finiteOnly>
    static float read(const Values& values, const FiniteValues& finite, int index)
    {
        const auto i = static_cast<size_t>(index);
        const float value = values[i]->load(std::memory_order_relaxed);

        if constexpr (finiteOnly)
            return std::isfinite(value) ? value : finite[i].load(std::memory_order_relaxed);
        else
            return value;
    }

    template <bool finiteOnly>
    float readX(int index) const { return read<finiteOnly>(pointX, finiteX, index); }
    template <bool finiteOnly>
    float readY(int index) const { return read<finiteOnly>(pointY, finiteY, index); }
    template <bool finiteOnly>
    float readC(int index) const { return read<finiteOnly>(pointC, finiteC, index); }

    void resetFiniteValues();
    template <bool finiteOnly>
    bool encloses(int segment, float position, float& x0, float& x1) const;
    template <bool finiteOnly>
    int findSegment(float position, float& x0, float& x1) const;
    template <bool finiteOnly>
    int scanForSegment(float position, float& x0, float& x1) const;
    template <bool finiteOnly>
    Segment segmentAt(float position, int& segment) const;
    Segment finiteSegmentAt(float position, int& segment) const;

    // Every pointer is valid: a parameter the state lacks points at a constant that holds
    // its default position, so evaluation never branches on a missing parameter.
    Values pointX{};
    Values pointY{};
    Values pointC{};

    // What a non-finite value reads as: its last finite value, or the point's default.
    FiniteValues finiteX;
    FiniteValues finiteY;
    FiniteValues finiteC;
    mutable std::atomic<int> cachedSegment{0};
};

// Evaluation runs once per sample per band, so its common path is visible to the caller.

inline float ShaperCurve::shapeSegment(float t, float curvature)
{
    // Straight segments are the common case and need no power.
    if (curvature == 0.0f)
        return t;

    return std::pow(t, std::exp2(-3.0f * curvature));
}

// Reports the ends it compared against, so the segment's shape uses the very values that
// placed the position inside it.
template <bool finiteOnly>
inline bool ShaperCurve::encloses(int segment, float position, float& x0, float& x1) const
{
    x0 = readX<finiteOnly>(segment);

    if (position < x0)
        return false;

    x1 = readX<finiteOnly>(segment + 1);
    return segment == kLastSegment || position <= x1;
}

template <bool finiteOnly>
inline int ShaperCurve::findSegment(float position, float& x0, float& x1) const
{
    // The phase moves in small steps, so the last answer or its neighbour nearly always
    // holds; the scan runs when the phase wraps or jumps.
    const int cached = std::clamp(cachedSegment.load(std::memory_order_relaxed), 0, kLastSegment);

    if (encloses<finiteOnly>(cached, position, x0, x1))
        return cached;

    if (cached < kLastSegment && encloses<finiteOnly>(cached + 1, position, x0, x1))
        return cached + 1;

    return scanForSegment<finiteOnly>(position, x0, x1);
}

// The segment's ends; its curvature is read only where it shapes the value.
template <bool finiteOnly>
inline ShaperCurve::Segment ShaperCurve::segmentAt(float position, int& segment) const
{
    Segment found;
    segment = findSegment<finiteOnly>(position, found.x0, found.x1);
    found.y0 = readY<finiteOnly>(segment);
    found.y1 = readY<finiteOnly>(segment + 1);
    return found;
}

inline float ShaperCurve::evaluate(float position) const
{
    // A non-finite phase (a host reporting a broken position) reads as the cycle start.
    const float x = std::isfinite(position) ? std::clamp(position, 0.0f, 1.0f) : 0.0f;

    int segment = 0;
    auto s = segmentAt<false>(x, segment);

    // One check for the segment's ends, taken as they are: a value that the host's
    // automation broke (a NaN or an infinity) either lands among them, which makes their
    // sum non-finite, or plays no part in this position. Only then is the segment sought
    // again with each such value read as its last finite one.
    if (!std::isfinite(s.x0 + s.x1 + s.y0 + s.y1))
        s = finiteSegmentAt(x, segment);

    cachedSegment.store(segment, std::memory_order_relaxed);
    const float width = s.x1 - s.x0;

    // A level stretch is its level whatever its curvature.
    if (width < 1e-6f || s.y1 == s.y0)
        return s.y0;

    const float t = std::clamp((x - s.x0) / width, 0.0f, 1.0f);
    return s.y0 + (s.y1 - s.y0) * shapeSegment(t, readC<true>(segment));
}

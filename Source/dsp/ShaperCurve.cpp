#include "ShaperCurve.h"

#include <algorithm>
#include <cmath>

namespace
{
// A missing point sits where an evenly spread, silent, straight curve would have it.
struct MissingPoints
{
    std::array<std::atomic<float>, ShaperCurve::kNumPoints> x;
    std::atomic<float> zero{0.0f};

    MissingPoints()
    {
        for (size_t i = 0; i < x.size(); ++i)
            x[i].store(static_cast<float>(i) / static_cast<float>(ShaperCurve::kNumPoints - 1));
    }
};

const MissingPoints& missingPoints()
{
    static const MissingPoints points;
    return points;
}

float load(const std::atomic<float>* value)
{
    return value->load(std::memory_order_relaxed);
}
} // namespace

ShaperCurve::ShaperCurve()
{
    const auto& missing = missingPoints();

    for (size_t i = 0; i < static_cast<size_t>(kNumPoints); ++i)
    {
        pointX[i] = &missing.x[i];
        pointY[i] = &missing.zero;
        pointC[i] = &missing.zero;
    }
}

void ShaperCurve::connectAPVTS(juce::AudioProcessorValueTreeState& apvts, Band band)
{
    const auto& missing = missingPoints();

    for (int i = 0; i < kNumPoints; ++i)
    {
        const auto index = static_cast<size_t>(i);
        const auto* x = apvts.getRawParameterValue(ParameterIDs::forPoint(ParameterIDs::pointXPrefix, i, band));
        const auto* y = apvts.getRawParameterValue(ParameterIDs::forPoint(ParameterIDs::pointYPrefix, i, band));
        const auto* c = apvts.getRawParameterValue(ParameterIDs::forPoint(ParameterIDs::pointCPrefix, i, band));
        pointX[index] = x != nullptr ? x : &missing.x[index];
        pointY[index] = y != nullptr ? y : &missing.zero;
        pointC[index] = c != nullptr ? c : &missing.zero;
    }
}

float ShaperCurve::readX(int index) const
{
    return load(pointX[static_cast<size_t>(index)]);
}

float ShaperCurve::readY(int index) const
{
    return load(pointY[static_cast<size_t>(index)]);
}

float ShaperCurve::readC(int index) const
{
    return load(pointC[static_cast<size_t>(index)]);
}

ShaperCurve::Segment ShaperCurve::loadSegment(int index) const
{
    const int i = std::clamp(index, 0, kLastSegment);
    return {readX(i), readY(i), readX(i + 1), readY(i + 1), readC(i)};
}

float ShaperCurve::shapeSegment(float t, float curvature)
{
    // Straight segments are the common case and need no power.
    if (curvature == 0.0f)
        return t;

    const float exponent = std::exp2(-3.0f * curvature);
    return std::pow(t, exponent);
}

// Reports the ends it compared against, so the segment's shape uses the very values that
// placed the position inside it.
bool ShaperCurve::encloses(int segment, float position, float& x0, float& x1) const
{
    x0 = readX(segment);

    if (position < x0)
        return false;

    x1 = readX(segment + 1);
    return segment == kLastSegment || position <= x1;
}

int ShaperCurve::findSegment(float position, float& x0, float& x1) const
{
    // The phase moves in small steps, so the last answer or its neighbour nearly always
    // holds; the scan runs when the phase wraps or jumps.
    const int cached = std::clamp(cachedSegment.load(std::memory_order_relaxed), 0, kLastSegment);

    if (encloses(cached, position, x0, x1))
        return cached;

    if (cached < kLastSegment && encloses(cached + 1, position, x0, x1))
        return cached + 1;

    for (int i = 0; i <= kLastSegment; ++i)
        if (encloses(i, position, x0, x1))
            return i;

    // Before the first point: the wrap-around segment, read at its start.
    x0 = readX(kLastSegment);
    x1 = readX(kLastSegment + 1);
    return kLastSegment;
}

float ShaperCurve::evaluate(float position) const
{
    // A non-finite phase (a host reporting a broken position) reads as the cycle start.
    const float x = std::isfinite(position) ? std::clamp(position, 0.0f, 1.0f) : 0.0f;

    float x0 = 0.0f;
    float x1 = 0.0f;
    const int segment = findSegment(x, x0, x1);
    cachedSegment.store(segment, std::memory_order_relaxed);

    const float y0 = readY(segment);
    const float width = x1 - x0;

    if (width < 1e-6f)
        return y0;

    const float t = std::clamp((x - x0) / width, 0.0f, 1.0f);
    return y0 + (readY(segment + 1) - y0) * shapeSegment(t, readC(segment));
}

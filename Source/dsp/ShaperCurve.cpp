#include "ShaperCurve.h"

#include <algorithm>
#include <cmath>

namespace
{
float loadOr(const std::atomic<float>* value, float fallback)
{
    return value != nullptr ? value->load(std::memory_order_relaxed) : fallback;
}
} // namespace

void ShaperCurve::connectAPVTS(juce::AudioProcessorValueTreeState& apvts, Band band)
{
    for (int i = 0; i < kNumPoints; ++i)
    {
        const auto index = static_cast<size_t>(i);
        pointX[index] = apvts.getRawParameterValue(ParameterIDs::forPoint(ParameterIDs::pointXPrefix, i, band));
        pointY[index] = apvts.getRawParameterValue(ParameterIDs::forPoint(ParameterIDs::pointYPrefix, i, band));
        pointC[index] = apvts.getRawParameterValue(ParameterIDs::forPoint(ParameterIDs::pointCPrefix, i, band));
    }
}

// A missing parameter sits where an evenly spread, silent, straight curve would have it.
float ShaperCurve::readX(int index) const
{
    return loadOr(pointX[static_cast<size_t>(index)], static_cast<float>(index) / static_cast<float>(kNumPoints - 1));
}

float ShaperCurve::readY(int index) const
{
    return loadOr(pointY[static_cast<size_t>(index)], 0.0f);
}

float ShaperCurve::readC(int index) const
{
    return loadOr(pointC[static_cast<size_t>(index)], 0.0f);
}

ShaperCurve::Segment ShaperCurve::loadSegment(int index) const
{
    const int i = std::clamp(index, 0, kLastSegment);
    return {readX(i), readY(i), readX(i + 1), readY(i + 1), readC(i)};
}

float ShaperCurve::shapeSegment(float t, float curvature)
{
    const float exponent = std::exp2(-3.0f * curvature);
    return std::pow(t, exponent);
}

bool ShaperCurve::segmentEncloses(int segment, float position) const
{
    if (position < readX(segment))
        return false;

    return segment == kLastSegment || position <= readX(segment + 1);
}

int ShaperCurve::findSegment(float position) const
{
    // The phase moves in small steps, so the last answer or its neighbour nearly always
    // holds; the scan runs when the phase wraps or jumps.
    const int cached = std::clamp(cachedSegment.load(std::memory_order_relaxed), 0, kLastSegment);

    if (segmentEncloses(cached, position))
        return cached;

    if (cached < kLastSegment && segmentEncloses(cached + 1, position))
        return cached + 1;

    for (int i = 0; i <= kLastSegment; ++i)
        if (segmentEncloses(i, position))
            return i;

    // Before the first point: the wrap-around segment, read at its start.
    return kLastSegment;
}

float ShaperCurve::evaluate(float position) const
{
    // A non-finite phase (a host reporting a broken position) reads as the cycle start.
    const float x = std::isfinite(position) ? std::clamp(position, 0.0f, 1.0f) : 0.0f;
    const int segmentIndex = findSegment(x);
    cachedSegment.store(segmentIndex, std::memory_order_relaxed);

    const auto segment = loadSegment(segmentIndex);
    const float width = segment.x1 - segment.x0;

    if (width < 1e-6f)
        return segment.y0;

    const float t = std::clamp((x - segment.x0) / width, 0.0f, 1.0f);
    return segment.y0 + (segment.y1 - segment.y0) * shapeSegment(t, segment.c);
}

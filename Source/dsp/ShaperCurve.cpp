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

    resetFiniteValues();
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

    resetFiniteValues();
    rememberFiniteValues();
}

void ShaperCurve::resetFiniteValues()
{
    const auto& defaults = DefaultConfig::Shaper::curve;

    for (size_t i = 0; i < static_cast<size_t>(kNumPoints); ++i)
    {
        finiteX[i].store(defaults.x[i], std::memory_order_relaxed);
        finiteY[i].store(defaults.y[i], std::memory_order_relaxed);
        finiteC[i].store(defaults.c[i], std::memory_order_relaxed);
    }
}

void ShaperCurve::rememberFiniteValues()
{
    const auto remember = [](const Values& values, FiniteValues& finite) {
        for (size_t i = 0; i < static_cast<size_t>(kNumPoints); ++i)
            if (const float value = values[i]->load(std::memory_order_relaxed); std::isfinite(value))
                finite[i].store(value, std::memory_order_relaxed);
    };

    remember(pointX, finiteX);
    remember(pointY, finiteY);
    remember(pointC, finiteC);
}

ShaperCurve::Segment ShaperCurve::loadSegment(int index) const
{
    const int i = std::clamp(index, 0, kLastSegment);
    return {readX<true>(i), readY<true>(i), readX<true>(i + 1), readY<true>(i + 1), readC<true>(i)};
}

template <bool finiteOnly>
int ShaperCurve::scanForSegment(float position, float& x0, float& x1) const
{
    for (int i = 0; i <= kLastSegment; ++i)
        if (encloses<finiteOnly>(i, position, x0, x1))
            return i;

    // Before the first point: the wrap-around segment, read at its start. Read as it is, a
    // first point that is not finite may be what put the position before it, so it spoils
    // the start for evaluation's check: 0 times a NaN or an infinity is a NaN.
    x0 = readX<finiteOnly>(kLastSegment) + 0.0f * readX<finiteOnly>(0);
    x1 = readX<finiteOnly>(kLastSegment + 1);
    return kLastSegment;
}

template int ShaperCurve::scanForSegment<false>(float, float&, float&) const;

// Out of line, so that the common path of evaluation stays small enough to inline.
ShaperCurve::Segment ShaperCurve::finiteSegmentAt(float position, int& segment) const
{
    return segmentAt<true>(position, segment);
}

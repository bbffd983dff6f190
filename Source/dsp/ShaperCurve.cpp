/*
 * Evaluates a band's shaping curve, a chain of points with x, y and a curvature each, at positions
 * from 0 to 1 in a cycle. Each value is read through a pointer into the parameter state, or into
 * shared defaults for a parameter the state lacks. A non-finite value reads as the last finite one
 * remembered by connectAPVTS or capturePoints. evaluate and evaluateBlock look for the segment
 * around a position starting from cachedSegment, the segment the previous call ended in, then
 * shape it from y at its start to y at its end.
 */
#include "ShaperCurve.h"

#include "FastMath.h"
#include "FloatLanes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// A missing point sits where an evenly spread, silent, straight curve would have it.
struct MissingPoints
{
    std::array<std::atomic<float>, ShaperCurve::kNumPoints> x;
    std::atomic<float> zero{0.0f};

    MissingPoints()
    {
        // Point i of n sits at i / (n - 1), from 0 at the first point to 1 at the last.
        for (size_t i = 0; i < x.size(); ++i)
            x[i].store(static_cast<float>(i) / static_cast<float>(ShaperCurve::kNumPoints - 1));
    }
};

const MissingPoints& missingPoints()
{
    // Built once on first use and shared by every curve; as a function-local static it outlives
    // the curves that point into it.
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
        // getRawParameterValue gives nullptr for an ID the state lacks; that point then reads the
        // shared default.
        pointX[index] = x != nullptr ? x : &missing.x[index];
        pointY[index] = y != nullptr ? y : &missing.zero;
        pointC[index] = c != nullptr ? c : &missing.zero;
    }

    // Reset first, so a value that is not finite now falls back to the defaults, not to what the
    // previous connection remembered.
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

ShaperCurve::Points ShaperCurve::readPoints() const
{
    const auto read = [](const Values& values, const FiniteValues& finite, std::array<float, kNumPoints>& into) {
        for (size_t i = 0; i < static_cast<size_t>(kNumPoints); ++i)
        {
            const float value = values[i]->load(std::memory_order_relaxed);
            // Reading never updates the remembered values; only connectAPVTS and capturePoints do.
            into[i] = std::isfinite(value) ? value : finite[i].load(std::memory_order_relaxed);
        }
    };

    Points points;
    read(pointX, finiteX, points.x);
    read(pointY, finiteY, points.y);
    read(pointC, finiteC, points.c);
    return points;
}

ShaperCurve::Points ShaperCurve::capturePoints()
{
    rememberFiniteValues();
    return readPoints();
}

ShaperCurve::Segment ShaperCurve::loadSegment(int index) const
{
    const auto i = static_cast<size_t>(std::clamp(index, 0, kLastSegment));
    const auto points = readPoints();
    return {points.x[i], points.y[i], points.x[i + 1], points.y[i + 1], points.c[i]};
}

// A non-finite phase (a host reporting a broken position) reads as the cycle start.
float ShaperCurve::positionInCycle(float position)
{
    // Finiteness is tested apart because std::max and std::min would pass a NaN straight through.
    const bool finite = std::abs(position) <= std::numeric_limits<float>::max();
    const float clamped = std::min(std::max(position, 0.0f), 1.0f);
    return finite ? clamped : 0.0f;
}

bool ShaperCurve::encloses(const Points& points, int segment, float position)
{
    const auto i = static_cast<size_t>(segment);
    // Both ends are inclusive, so in the scan a position on a point matches the earlier segment;
    // the last segment has no upper bound.
    return position >= points.x[i] && (segment == kLastSegment || position <= points.x[i + 1]);
}

// The phase moves in small steps, so the last answer or its neighbour nearly always holds;
// the scan runs when the phase wraps or jumps. A position before the first point reads
// the wrap-around segment, at its start.
int ShaperCurve::findSegment(const Points& points, int hint, float position)
{
    const int cached = std::clamp(hint, 0, kLastSegment);

    if (encloses(points, cached, position))
        return cached;

    if (cached < kLastSegment && encloses(points, cached + 1, position))
        return cached + 1;

    // No enclosing segment, as for a position before the first point, gives the last segment.
    for (int i = 0; i <= kLastSegment; ++i)
        if (encloses(points, i, position))
            return i;

    return kLastSegment;
}

float ShaperCurve::evaluate(float position) const
{
    const float x = positionInCycle(position);
    const auto points = readPoints();
    const int segment = findSegment(points, cachedSegment.load(std::memory_order_relaxed), x);
    cachedSegment.store(segment, std::memory_order_relaxed);

    const auto i = static_cast<size_t>(segment);
    const float x0 = points.x[i];
    const float y0 = points.y[i];
    const float y1 = points.y[i + 1];
    // Negative when the next point lies left of this one; the check below then returns y0.
    const float width = points.x[i + 1] - x0;

    // A level stretch is its level whatever its curvature.
    if (width < 1e-6f || y1 == y0)
        return y0;

    const float t = std::clamp((x - x0) / width, 0.0f, 1.0f);
    return y0 + (y1 - y0) * shapeSegment(t, points.c[i]);
}

bool ShaperCurve::evaluateBlock(const Points& points, const float* positions, float* values, int count) const
{
    constexpr int kRun = 256;
    std::array<float, kRun> places;
    int segment = cachedSegment.load(std::memory_order_relaxed);
    int runs = 0;
    bool level = false;

    for (int done = 0; done < count; done += kRun)
    {
        // Chunks of kRun keep the clamped positions on the stack; a block above 256 samples
        // therefore always counts two runs or more.
        const int length = std::min(kRun, count - done);

        for (int j = 0; j < length; ++j)
            places[static_cast<size_t>(j)] = positionInCycle(positions[done + j]);

        // The search keeps to one segment for long runs of samples; each run is then shaped
        // in a loop of its own, which the compiler vectorises.
        for (int start = 0; start < length;)
        {
            if (!encloses(points, segment, places[static_cast<size_t>(start)]))
                segment = findSegment(points, segment, places[static_cast<size_t>(start)]);

            // runEnd returns at least start + 1, so each run moves on.
            const int end = runEnd(points, segment, places.data(), start, length);
            level = shapeRun(points, segment, places.data() + start, values + done + start, end - start);
            ++runs;
            start = end;
        }
    }

    cachedSegment.store(std::clamp(segment, 0, kLastSegment), std::memory_order_relaxed);
    // True only when one run covered the whole block and it was level, so every value equals y0.
    // An empty block gives false.
    return runs == 1 && level;
}

// Where the run of positions in a segment that begins at `start` ends: four positions at a
// time while all four lie in it, then one at a time.
int ShaperCurve::runEnd(const Points& points, int segment, const float* positions, int start, int length)
{
    const auto i = static_cast<size_t>(segment);
    const auto x0 = lanes::broadcast(points.x[i]);
    // The last segment has no upper bound, so infinity serves as its end in the vector test.
    const auto x1 = lanes::broadcast(segment == kLastSegment ? std::numeric_limits<float>::infinity() : points.x[i + 1]);
    int end = start + 1;

    while (end + 4 <= length)
    {
        const auto x = lanes::load(positions + end);

        // The compares match encloses; once any of four positions leaves the segment, the scalar
        // loop finds the exact end.
        if (!lanes::allSet((x >= x0) & (x <= x1)))
            break;

        end += 4;
    }

    while (end < length && encloses(points, segment, positions[end]))
        ++end;

    return end;
}

// True for a level stretch.
bool ShaperCurve::shapeRun(const Points& points, int segment, const float* positions, float* values, int count)
{
    const auto i = static_cast<size_t>(segment);
    const float x0 = points.x[i];
    const float y0 = points.y[i];
    const float y1 = points.y[i + 1];
    const float width = points.x[i + 1] - x0;

    // A level stretch is its level whatever its curvature.
    if (width < 1e-6f || y1 == y0)
    {
        std::fill_n(values, count, y0);
        return true;
    }

    const float rise = y1 - y0;
    // Clamped because the segment may not enclose the position, as for the last segment given one
    // before the first point.
    const auto place = [x0, width](float x) { return std::min(std::max((x - x0) / width, 0.0f), 1.0f); };

    if (points.c[i] == 0.0f)
    {
        for (int j = 0; j < count; ++j)
            values[j] = y0 + rise * place(positions[j]);

        return false;
    }

    // The exponent is 2^(-3c): c = 0.5 gives about 0.354, a curve rising fast from y0; c = -0.5
    // gives about 2.83, a slow start.
    const float exponent = std::exp2(-3.0f * points.c[i]);

    // The strongest curvatures, which many shapes use, are powers of two of powers of two.
    if (exponent == 8.0f)
    {
        // c = -1 gives exponent 8, so t^8 by three squarings: t = 0.5 gives about 0.0039.
        for (int j = 0; j < count; ++j)
        {
            const float t = place(positions[j]);
            const float t2 = t * t;
            const float t4 = t2 * t2;
            values[j] = y0 + rise * (t4 * t4);
        }

        return false;
    }

    if (exponent == 0.125f)
    {
        // c = 1 gives exponent 1/8, the eighth root by three square roots: t = 0.5 gives about
        // 0.917.
        for (int j = 0; j < count; ++j)
            values[j] = y0 + rise * std::sqrt(std::sqrt(std::sqrt(place(positions[j]))));

        return false;
    }

    for (int j = 0; j < count; ++j)
        values[j] = y0 + rise * fastmath::powOfUnit(place(positions[j]), exponent);

    return false;
}

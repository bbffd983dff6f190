/*
 * Evaluates and edits curves kept as plain breakpoint lists. toSlots pads a list out to the fixed
 * slot array, and valueAt reads a level from that array. withSquare uses both to sample the curve
 * at the edges of a grid cell, then rebuilds the list around a flat step.
 */
#include "ShapeMath.h"

#include <algorithm>
#include <cmath>

namespace shaper::shapes
{
namespace
{
constexpr Point kSparePoint{1.0f, 1.0f, 0.0f};

// Points this close to a cell edge count as lying on it.
constexpr float kEdgeTolerance = 1e-4f;

float clamp01(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}
} // namespace

Slots toSlots(const std::vector<Point>& points)
{
    Slots slots;
    slots.fill(kSparePoint);
    // Points past the slot count are dropped.
    std::copy_n(points.begin(), std::min(points.size(), slots.size()), slots.begin());
    return slots;
}

float valueAt(const Slots& slots, float t)
{
    constexpr int lastSegment = kNumCurvePoints - 2;
    // Segment i joins slots i and i + 1, so the last is N - 2; the loop never tests it, and it is
    // the fallback when no earlier segment encloses t.
    int segment = lastSegment;

    for (int i = 0; i < lastSegment; ++i)
        if (slots[(size_t)i].x <= t && t <= slots[(size_t)i + 1].x)
        {
            segment = i;
            break;
        }

    const auto& start = slots[(size_t)segment];
    const auto& end = slots[(size_t)segment + 1];
    const float width = end.x - start.x;

    // Zero-width segments, such as a step's vertical edge, give their start level instead of
    // dividing by zero.
    if (width < 1e-6f)
        return start.y;

    const float u = clamp01((t - start.x) / width);
    return start.y + (end.y - start.y) * ShaperCurve::shapeSegment(u, start.c);
}

std::vector<Point> withSquare(const std::vector<Point>& points, int gridDivisions, float x, float y)
{
    if (gridDivisions <= 0)
        return {};

    const float cellWidth = 1.0f / (float)gridDivisions;
    // With 4 divisions, x = 0.6 gives floor(2.4) = cell 2, spanning 0.5 to 0.75; x = 1 gives 4,
    // clamped to the last cell, 3.
    const int cell = std::clamp((int)std::floor(clamp01(x) * (float)gridDivisions), 0, gridDivisions - 1);
    const float x0 = (float)cell * cellWidth;
    const float x1 = std::min((float)(cell + 1) * cellWidth, 1.0f);
    const float level = clamp01(y);

    const auto slots = toSlots(points);
    const float yBefore = valueAt(slots, clamp01(x0));
    const float afterEdge = x1 + kEdgeTolerance;
    // Read just past the right edge, so a point lying on that edge counts as the level after the
    // step.
    const float yAfter = valueAt(slots, clamp01(afterEdge));

    // The segment that continues after the step keeps the bend it had there.
    float cAfter = 0.0f;
    for (const auto& point : points)
        if (point.x <= afterEdge)
            cAfter = point.c;

    std::vector<Point> result;

    // Only points clearly left of the cell survive; anything on or inside it is replaced.
    for (const auto& point : points)
        if (point.x < x0 - kEdgeTolerance)
            result.push_back(point);

    if (x0 > kEdgeTolerance)
        result.push_back({x0, yBefore, 0.0f});

    result.push_back({x0, level, 0.0f});

    // For cell 1 of 4 this yields (0.25, yBefore), (0.25, level), (0.5, level), (0.5, yAfter,
    // cAfter), then the old points beyond 0.5001.
    if (x1 < 1.0f - kEdgeTolerance)
    {
        result.push_back({x1, level, 0.0f});
        result.push_back({x1, yAfter, cAfter});

        for (const auto& point : points)
            if (point.x > afterEdge)
                result.push_back(point);
    }
    else
    {
        // A closing point at (1, 1) would read as a spare and end the curve early.
        result.push_back({level >= 1.0f ? 0.999f : 1.0f, level, 0.0f});
    }

    // The step can add up to four points, so a long list can overflow the slots; refusing keeps
    // the caller's curve as it was.
    if (result.size() > (size_t)kNumCurvePoints)
        return {};

    return result;
}
} // namespace shaper::shapes

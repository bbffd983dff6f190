#pragma once

#include "dsp/ShaperCurve.h"

#include <array>
#include <vector>

/** Curves held as plain breakpoint lists, away from any parameter: read at a position and
    reshaped by the square tool. Pure functions. */
namespace shaper::shapes
{
/** A full curve of 32 slots; slots past the curve's last point are spares at (1, 1, 0). */
using Slots = std::array<Point, kNumCurvePoints>;

/** The points in the first slots (at most 32 of them), spare points behind. */
Slots toSlots(const std::vector<Point>& points);

/** The curve's level at position t: the first segment whose ends enclose t (the last
    segment when none does), shaped by its curvature. Searched from the first segment
    every time, so it needs no state. */
float valueAt(const Slots& slots, float t);

/** The square tool: the curve with the grid cell under `x` (one of `gridDivisions`
    equal cells) replaced by a flat step at level `y`, joined to the curve on both sides
    by vertical edges. Empty when nothing can change: no grid, or a result of more than
    32 points. */
std::vector<Point> withSquare(const std::vector<Point>& points, int gridDivisions, float x, float y);
} // namespace shaper::shapes

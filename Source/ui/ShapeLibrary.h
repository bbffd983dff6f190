#pragma once

#include "dsp/ShaperCurve.h"

#include <vector>

/** The ready-made curves of the shape strip: four groups of eight shapes, each a list of
    breakpoints in ascending x. The table is built once and never changes, so its
    references stay valid for the life of the program. */
namespace shaper::shapes
{
struct Shape
{
    const char* name;
    std::vector<Point> points;
};

struct Group
{
    const char* name;     ///< shown as the tab's tooltip
    const char* tabLabel; ///< the tab's text
    std::vector<Shape> shapes;
};

/** The four groups, Basics, Trance Gates, Ducking and Creative, in tab order. */
const std::vector<Group>& groups();
} // namespace shaper::shapes

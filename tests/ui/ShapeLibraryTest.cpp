/*
 * Checks the built-in shape library and the square stamp tool. The library is compared against a
 * fixed table of tab texts, tooltips, shape names and breakpoint counts. Each shape is checked to
 * be a usable curve: it starts at x 0, stays inside the unit square with c in [-1, 1], has
 * strictly rising x, and has no point at (1, 1). Duck is tied to the parameter default. withSquare
 * is run on a table of cases that trace how a flat step is cut into one grid cell.
 */
#include "CanvasTestSupport.h"

#include "ui/ShapeLibrary.h"
#include "ui/ShapeMath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using canvastest::expectSamePoints;
using Point = shaper::shapes::Point;

// The three-point curve (x, y, c) that most withSquare cases start from; ShapeStripTest uses the
// same values as the editor's starting curve.
const std::vector<Point> defaultCurve{
    {0.0f, 0.9904829f, 0.0f}, {0.02f, 0.0f, -1.0f}, {0.5322649f, 1.0f, 0.0f}};

// One expected shape: its name and how many breakpoints it has.
struct NamedCount
{
    const char* name;
    size_t points;
};

// One expected tab: its label, the group name shown as its tooltip, and its shapes in order.
struct GroupRow
{
    const char* tab;
    const char* name;
    std::vector<NamedCount> shapes;
};

// The library as the strip presents it: tab texts, tooltips, and the shapes in order with
// their number of breakpoints.
const std::vector<GroupRow> expectedGroups{
    {"BASIC",
     "Basics",
     {{"Duck", 3},
      {"Fade", 2},
      {"Saw", 2},
      {"Tri", 3},
      {"Sine", 3},
      {"Gate", 4},
      {"Gate 4", 16},
      {"Flat", 2}}},
    {"GATES",
     "Trance Gates",
     {{"Gate 2", 8},
      {"Gate 8", 32},
      {"Offbeat", 16},
      {"Triplet", 12},
      {"Broken", 12},
      {"Gate 6", 24},
      {"Shuffle", 16},
      {"Stabs", 16}}},
    {"DUCK",
     "Ducking",
     {{"Soft Duck", 4},
      {"Hard Duck", 5},
      {"Long Duck", 3},
      {"Pump", 4},
      {"Double Dip", 6},
      {"Tight Duck", 5},
      {"Swoop", 5},
      {"Triple Dip", 9}}},
    {"CREATIVE",
     "Creative",
     {{"Wobble", 5},
      {"Stairs", 8},
      {"Swell", 4},
      {"Heartbeat", 6},
      {"Fade Stutter", 16},
      {"Tremolo", 9},
      {"Bounce", 9},
      {"Glitch", 16}}},
};
} // namespace

TEST(ShapeLibrary, FourGroupsOfEightShapesInOrderWithTheirBreakpointCounts)
{
    const auto& groups = shaper::shapes::groups();
    ASSERT_EQ(groups.size(), expectedGroups.size());

    for (size_t g = 0; g < groups.size(); ++g)
    {
        EXPECT_STREQ(groups[g].tabLabel, expectedGroups[g].tab);
        EXPECT_STREQ(groups[g].name, expectedGroups[g].name);
        ASSERT_EQ(groups[g].shapes.size(), expectedGroups[g].shapes.size());

        for (size_t s = 0; s < groups[g].shapes.size(); ++s)
        {
            const auto& shape = groups[g].shapes[s];
            EXPECT_STREQ(shape.name, expectedGroups[g].shapes[s].name);
            EXPECT_EQ(shape.points.size(), expectedGroups[g].shapes[s].points) << shape.name;
        }
    }

    // groups() must hand back the same object on every call, not a new copy.
    EXPECT_EQ(&shaper::shapes::groups(), &groups) << "built once";
}

TEST(ShapeLibrary, EveryShapeIsAUsableCurve)
{
    for (const auto& group : shaper::shapes::groups())
        for (const auto& shape : group.shapes)
        {
            ASSERT_FALSE(shape.points.empty());
            // Each shape must begin the cycle at x 0.
            EXPECT_EQ(shape.points.front().x, 0.0f) << shape.name << " starts the cycle";

            for (size_t i = 0; i < shape.points.size(); ++i)
            {
                const auto& point = shape.points[i];
                EXPECT_TRUE(point.x >= 0.0f && point.x <= 1.0f && point.y >= 0.0f && point.y <= 1.0f &&
                            point.c >= -1.0f && point.c <= 1.0f)
                    << shape.name << " point " << i;

                // x must rise strictly, so two points at the same x fail here.
                if (i > 0)
                    EXPECT_LT(shape.points[i - 1].x, point.x) << shape.name << " point " << i;

                // A point at (1, 1) would read as a spare and cut the shape short.
                EXPECT_FALSE(point.x >= 0.9999f && point.y >= 0.9999f) << shape.name << " point " << i;
            }
        }
}

TEST(ShapeLibrary, DuckIsTheParameterDefaultCurve)
{
    // Duck is the first shape of the first group; it must match the default curve's x, y and c
    // arrays exactly, with no tolerance.
    const auto& duck = shaper::shapes::groups()[0].shapes[0];
    const auto& defaults = DefaultConfig::Shaper::curve;

    ASSERT_EQ(duck.points.size(), 3u);
    for (size_t i = 0; i < duck.points.size(); ++i)
    {
        EXPECT_EQ(duck.points[i].x, defaults.x[i]);
        EXPECT_EQ(duck.points[i].y, defaults.y[i]);
        EXPECT_EQ(duck.points[i].c, defaults.c[i]);
    }
}

// withSquare(curve, grid, x, y) finds the cell of a grid of size grid that holds x and drops the
// points inside that cell. It then adds: the curve's value at the cell start, the step at level y
// across the cell, and the curve's value just past the cell end. That last point keeps the c of
// the segment it lies in. For example, grid 4 and x 0.3 give the cell [0.25, 0.5]. The point after
// 0.5 carries c = -1, taken from defaultCurve[1].
TEST(SquareTool, StampsAFlatStepIntoOneGridCell)
{
    struct Case
    {
        const char* what;
        std::vector<Point> curve;
        int grid;
        float x, y;
        std::vector<Point> expected;
    };

    // The curve around the step, read with the curvature of the segment it lies in.
    const float beforeQuarter = 0.00165145f; // at 0.25 on segment 1 of the default curve
    const float afterHalf = 0.5952465f;      // at 0.5001
    const float afterEighth = 3.14e-6f;      // at 0.1251

    const Case cases[] = {
        {"a middle cell",
         defaultCurve,
         4,
         0.3f,
         0.8f,
         {defaultCurve[0],
          defaultCurve[1],
          {0.25f, beforeQuarter, 0.0f},
          {0.25f, 0.8f, 0.0f},
          {0.5f, 0.8f, 0.0f},
          {0.5f, afterHalf, -1.0f},
          defaultCurve[2]}},
        {"the first cell emits no point before the step",
         defaultCurve,
         8,
         0.05f,
         0.3f,
         {{0.0f, 0.3f, 0.0f}, {0.125f, 0.3f, 0.0f}, {0.125f, afterEighth, -1.0f}, defaultCurve[2]}},
        {"the last cell at full level ends short of a spare",
         defaultCurve,
         4,
         0.9f,
         1.0f,
         {defaultCurve[0],
          defaultCurve[1],
          defaultCurve[2],
          {0.75f, 1.0f, 0.0f},
          {0.75f, 1.0f, 0.0f},
          {0.999f, 1.0f, 0.0f}}},
        {"the last cell below full level ends at 1",
         defaultCurve,
         4,
         1.0f,
         0.5f,
         {defaultCurve[0],
          defaultCurve[1],
          defaultCurve[2],
          {0.75f, 1.0f, 0.0f},
          {0.75f, 0.5f, 0.0f},
          {1.0f, 0.5f, 0.0f}}},
        {"a twelfth that reaches the end of the cycle",
         defaultCurve,
         12,
         0.99f,
         0.4f,
         {defaultCurve[0],
          defaultCurve[1],
          defaultCurve[2],
          {11.0f / 12.0f, 1.0f, 0.0f},
          {11.0f / 12.0f, 0.4f, 0.0f},
          {1.0f, 0.4f, 0.0f}}},
        {"one cell covers the whole cycle",
         defaultCurve,
         1,
         0.4f,
         0.25f,
         {{0.0f, 0.25f, 0.0f}, {1.0f, 0.25f, 0.0f}}},
        {"a position left of the plot takes the first cell",
         {{0.0f, 0.0f, 0.0f}, {0.999f, 1.0f, 0.0f}},
         2,
         -0.5f,
         0.6f,
         {{0.0f, 0.6f, 0.0f},
          {0.5f, 0.6f, 0.0f},
          {0.5f, 0.5f / 0.999f + 0.0001f / 0.999f, 0.0f},
          {0.999f, 1.0f, 0.0f}}},
        {"no grid", defaultCurve, 0, 0.5f, 0.5f, {}},
        {"more than 32 points", shaper::shapes::groups()[1].shapes[1].points, 32, 0.5f, 0.5f, {}},
    };

    for (const auto& c : cases)
    {
        const auto result = shaper::shapes::withSquare(c.curve, c.grid, c.x, c.y);
        ASSERT_EQ(result.size(), c.expected.size()) << c.what;

        for (size_t i = 0; i < result.size(); ++i)
        {
            EXPECT_NEAR(result[i].x, c.expected[i].x, 1e-6f) << c.what << ", point " << i;
            // The y check allows 2e-6 plus 1e-4 of the expected level, while c must match exactly.
            EXPECT_NEAR(result[i].y, c.expected[i].y, 2e-6f + 1e-4f * c.expected[i].y)
                << c.what << ", point " << i;
            EXPECT_EQ(result[i].c, c.expected[i].c) << c.what << ", point " << i;
        }
    }
}

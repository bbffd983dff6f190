#include "EngineTestSupport.h"
#include "dsp/ShaperCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using enginetest::ParameterHost;

struct ShaperCurveTest : testing::Test
{
    ShaperCurveTest() { curve.connectAPVTS(host.apvts, Band::Mid); }

    ParameterHost host;
    ShaperCurve curve;
};

TEST_F(ShaperCurveTest, DefaultCurveFollowsTheCurvatureLaw)
{
    struct Case
    {
        float x;
        float expected;
    };

    // (0, 0.9904829) straight to (0.02, 0), then t^8 up to (0.5322649, 1), then flat.
    const Case cases[]{
        {0.0f, 0.9904829f},
        {0.01f, 0.49524146f},
        {0.02f, 0.0f},
        {0.27613246f, 0.00390625f},
        {0.5322649f, 1.0f},
        {0.75f, 1.0f},
        {1.0f, 1.0f},
    };

    for (const auto& c : cases)
        EXPECT_NEAR(curve.evaluate(c.x), c.expected, 2e-6f) << "x = " << c.x;
}

// A NaN or an infinity on any point, whether or not it lies next to the position asked for,
// leaves every value of the curve as the point's last finite value gives it: checked on the
// default curve, with its stack of unused points, and on one of 32 spread points, at every
// thousandth of the cycle, walked forwards as the phase runs.
TEST_F(ShaperCurveTest, ANonFinitePointReadsAsItsLastFiniteValue)
{
    const auto spread = [this] {
        for (int i = 0; i < kNumCurvePoints; ++i)
        {
            const float x = static_cast<float>(i) / (kNumCurvePoints - 1);
            host.setPoint(Band::Mid, i, {x, 0.5f + 0.4f * std::sin(9.0f * x), 0.8f * std::cos(4.0f * x)});
        }
    };

    for (const bool spreadPoints : {false, true})
    {
        if (spreadPoints)
            spread();

        curve.rememberFiniteValues();
        std::vector<float> expected;
        for (int k = 0; k <= 1000; ++k)
            expected.push_back(curve.evaluate(static_cast<float>(k) / 1000.0f));

        for (const auto* prefix : {ParameterIDs::pointXPrefix, ParameterIDs::pointYPrefix, ParameterIDs::pointCPrefix})
        {
            for (int point = 0; point < kNumCurvePoints; ++point)
            {
                auto* raw = host.apvts.getRawParameterValue(ParameterIDs::forPoint(prefix, point, Band::Mid));
                const float finite = raw->load();

                for (const float broken : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity()})
                {
                    raw->store(broken);

                    for (int k = 0; k <= 1000; ++k)
                        ASSERT_EQ(curve.evaluate(static_cast<float>(k) / 1000.0f), expected[static_cast<size_t>(k)])
                            << prefix << point << " at " << broken << ", x = " << k / 1000.0 << (spreadPoints ? ", spread" : "");
                }

                raw->store(finite);
            }
        }
    }
}

TEST_F(ShaperCurveTest, CurvatureBendsTheSegmentBothWays)
{
    struct Case
    {
        float c;
        float expected; // at t = 0.5
    };

    const Case cases[]{
        {0.0f, 0.5f},
        {1.0f, std::pow(0.5f, 0.125f)},
        {-1.0f, 0.00390625f},
        {0.5f, std::pow(0.5f, std::exp2(-1.5f))},
    };

    for (const auto& c : cases)
    {
        host.setCurve(Band::Mid, {{0.0f, 0.0f, c.c}, {1.0f, 1.0f, 0.0f}});
        EXPECT_NEAR(curve.evaluate(0.5f), c.expected, 1e-6f) << "c = " << c.c;
        EXPECT_NEAR(ShaperCurve::shapeSegment(0.5f, c.c), c.expected, 1e-6f);
    }
}

TEST_F(ShaperCurveTest, PositionsOutsideTheCycleAreClamped)
{
    EXPECT_EQ(curve.evaluate(-0.3f), curve.evaluate(0.0f));
    EXPECT_EQ(curve.evaluate(7.0f), curve.evaluate(1.0f));
    EXPECT_EQ(curve.evaluate(std::numeric_limits<float>::quiet_NaN()), curve.evaluate(0.0f));
}

TEST_F(ShaperCurveTest, AJumpTakesItsLevelFromWhereTheSearchSettles)
{
    // A step drawn as two points at x = 0.5: 0.2 below, 0.8 above.
    host.setCurve(Band::Mid, {{0.0f, 0.2f, 0.0f}, {0.5f, 0.2f, 0.0f}, {0.5f, 0.8f, 0.0f}, {1.0f, 0.8f, 0.0f}});

    // Arriving from below, the cached segment is the one that ends at the step.
    EXPECT_FLOAT_EQ(curve.evaluate(0.4f), 0.2f);
    EXPECT_FLOAT_EQ(curve.evaluate(0.5f), 0.2f);

    // With the cache on the segment that starts at the step, the upper level wins.
    EXPECT_FLOAT_EQ(curve.evaluate(0.7f), 0.8f);
    EXPECT_FLOAT_EQ(curve.evaluate(0.5f), 0.8f);

    // Away from the step the cache never matters.
    EXPECT_FLOAT_EQ(curve.evaluate(0.25f), 0.2f);
    EXPECT_FLOAT_EQ(curve.evaluate(0.75f), 0.8f);
    EXPECT_FLOAT_EQ(curve.evaluate(0.25f), 0.2f);
}

TEST_F(ShaperCurveTest, AWrapRescansFromTheStart)
{
    host.setCurve(Band::Mid, {{0.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}});

    // Walk to the end of the cycle, then wrap: the value must follow the first segment.
    for (float x = 0.0f; x < 1.0f; x += 0.01f)
        curve.evaluate(x);

    EXPECT_NEAR(curve.evaluate(0.1f), 0.2f, 1e-6f);
    EXPECT_NEAR(curve.evaluate(0.9f), 0.2f, 1e-6f);
    EXPECT_NEAR(curve.evaluate(0.05f), 0.1f, 1e-6f);
}

TEST_F(ShaperCurveTest, PositionsBeforeTheFirstPointReadTheLastSegment)
{
    host.setCurve(Band::Mid, {{0.3f, 0.1f, 0.0f}, {0.6f, 0.5f, 0.0f}});

    // Segment 30 runs between two spare points at (1, 1).
    EXPECT_FLOAT_EQ(curve.evaluate(0.1f), 1.0f);
    EXPECT_NEAR(curve.evaluate(0.45f), 0.3f, 1e-6f);
}

TEST_F(ShaperCurveTest, PointsOutOfOrderStillEvaluate)
{
    // A host automating single points can break the order; evaluation stays defined.
    host.setCurve(Band::Mid, {{0.0f, 0.0f, 0.0f}, {0.8f, 1.0f, 0.0f}, {0.2f, 0.5f, 0.0f}, {1.0f, 0.0f, 0.0f}});

    for (float x = 0.0f; x <= 1.0f; x += 0.05f)
    {
        const float y = curve.evaluate(x);
        EXPECT_TRUE(std::isfinite(y));
        EXPECT_GE(y, 0.0f);
        EXPECT_LE(y, 1.0f);
    }
}

TEST(ShaperCurveWithoutParameters, IsSilentEverywhere)
{
    ShaperCurve curve;

    for (float x : {0.0f, 0.013f, 0.5f, 0.97f, 1.0f})
        EXPECT_EQ(curve.evaluate(x), 0.0f);

    const auto segment = curve.loadSegment(3);
    EXPECT_FLOAT_EQ(segment.x0, 3.0f / 31.0f);
    EXPECT_FLOAT_EQ(segment.x1, 4.0f / 31.0f);
    EXPECT_EQ(segment.y0, 0.0f);
    EXPECT_EQ(segment.c, 0.0f);
}

TEST_F(ShaperCurveTest, LoadSegmentReadsBothEndsAndTheStartCurvature)
{
    const auto segment = curve.loadSegment(1);
    EXPECT_FLOAT_EQ(segment.x0, 0.02f);
    EXPECT_FLOAT_EQ(segment.y0, 0.0f);
    EXPECT_FLOAT_EQ(segment.x1, 0.5322649f);
    EXPECT_FLOAT_EQ(segment.y1, 1.0f);
    EXPECT_FLOAT_EQ(segment.c, -1.0f);
}

TEST_F(ShaperCurveTest, EachBandReadsItsOwnPoints)
{
    ShaperCurve low;
    low.connectAPVTS(host.apvts, Band::Low);
    host.setCurve(Band::Low, {{0.0f, 0.25f, 0.0f}, {1.0f, 0.25f, 0.0f}});

    EXPECT_FLOAT_EQ(low.evaluate(0.5f), 0.25f);
    EXPECT_FLOAT_EQ(curve.evaluate(0.75f), 1.0f);
}
} // namespace

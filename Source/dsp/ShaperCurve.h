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

/** The read side of one band's 32-point curve. The audio thread evaluates it for every
    sample, a block at a time, and the curve editor draws from the same object, so
    evaluation reads the parameters directly and keeps only a search hint of its own. */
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

    /** The points as one evaluation, or one block of them, reads them: a value that is not
        finite (a host's broken automation) reads as the point's last finite value. */
    struct Points
    {
        std::array<float, kNumPoints> x{};
        std::array<float, kNumPoints> y{};
        std::array<float, kNumPoints> c{};
    };

    ShaperCurve();

    void connectAPVTS(juce::AudioProcessorValueTreeState& apvts, Band band);

    Segment loadSegment(int index) const;
    float evaluate(float position) const;

    /** The points for a block of evaluateBlock; their finite values become the ones that a
        later non-finite value reads as. The audio thread calls it once per block. */
    Points capturePoints();

    /** The curve at `count` positions in a row, as evaluate gives them one after another:
        within 2e-7, as a curved segment's power is approximated, so that the loop is
        vectorised. True when all of them lie on one level stretch, so all values are one. */
    bool evaluateBlock(const Points& points, const float* positions, float* values, int count) const;

    /** Keeps the points' current finite values as the ones a non-finite value reads as. */
    void rememberFiniteValues();

    /** The curvature law of one segment: t in 0..1 raised to 2^(-3c). */
    static float shapeSegment(float t, float curvature);

private:
    using Values = std::array<const std::atomic<float>*, kNumPoints>;
    using FiniteValues = std::array<std::atomic<float>, kNumPoints>;

    Points readPoints() const;
    void resetFiniteValues();
    static float positionInCycle(float position);
    static bool encloses(const Points& points, int segment, float position);
    static int findSegment(const Points& points, int hint, float position);
    static bool shapeRun(const Points& points, int segment, const float* positions, float* values, int count);
    static int runEnd(const Points& points, int segment, const float* positions, int start, int length);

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

inline float ShaperCurve::shapeSegment(float t, float curvature)
{
    // Straight segments are the common case and need no power.
    if (curvature == 0.0f)
        return t;

    return std::pow(t, std::exp2(-3.0f * curvature));
}

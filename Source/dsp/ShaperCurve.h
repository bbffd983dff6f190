#pragma once

#include "ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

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

/** The read side of one band's 32-point curve. The audio thread evaluates it every sample
    and the curve editor draws from the same object, so evaluation reads the parameters
    directly and keeps only a search hint of its own. */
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

    ShaperCurve();

    void connectAPVTS(juce::AudioProcessorValueTreeState& apvts, Band band);

    Segment loadSegment(int index) const;
    float evaluate(float position) const;

    /** The curvature law of one segment: t in 0..1 raised to 2^(-3c). */
    static float shapeSegment(float t, float curvature);

private:
    using Values = std::array<const std::atomic<float>*, kNumPoints>;

    float readX(int index) const;
    float readY(int index) const;
    float readC(int index) const;
    bool encloses(int segment, float position, float& x0, float& x1) const;
    int findSegment(float position, float& x0, float& x1) const;

    // Every pointer is valid: a parameter the state lacks points at a constant that holds
    // its default position, so evaluation never branches on a missing parameter.
    Values pointX{};
    Values pointY{};
    Values pointC{};
    mutable std::atomic<int> cachedSegment{0};
};

#pragma once

#include "LinkwitzRileyLanes.h"

/** The three Linkwitz-Riley filters of a three-way split: the low crossover, the high
    crossover on its high output, and the high crossover's all-pass on its low output, so
    that all three bands share one phase response and their sum is the input through both
    crossovers' all-pass responses. A signal of up to two channels takes two lanes of
    each filter; two trios can split their signals in one pass, the second trio's
    channels riding in the lanes the first leaves free, so that two splits cost about
    what one costs. Plain class, audio thread only. */
class CrossoverTrio
{
public:
    static constexpr int kMaxChannels = 2;

    /** One signal's split: its channels in, and each band's channels out. */
    struct Split
    {
        const float* const* input = nullptr;
        float* const* low = nullptr;
        float* const* mid = nullptr;
        float* const* high = nullptr;
        int numChannels = 0;
    };

    void prepare(double sampleRate);
    void reset();
    void setCutoffs(float lowHz, float highHz);
    void snapToZero();

    void split(const Split& signal, int numSamples);

    /** Both trios must be at the same cutoffs; the first one's coefficients serve both. */
    static void splitTogether(CrossoverTrio& first, const Split& a, CrossoverTrio& second, const Split& b, int numSamples);

    LinkwitzRileyLanes lowCrossover;
    LinkwitzRileyLanes highCrossover;
    LinkwitzRileyLanes highAllpass;

private:
    struct States
    {
        LinkwitzRileyLanes::State low;
        LinkwitzRileyLanes::State high;
        LinkwitzRileyLanes::State allpass;
    };

    // The pointers of four lanes: channels of the signals, or silence and a place to drop
    // the output of lanes no signal uses.
    struct LanePointers
    {
        const float* input[4];
        float* low[4];
        float* mid[4];
        float* high[4];
    };

    States states() const;
    void setStates(const States& newStates);
    void run(States& lanesState, const LanePointers& pointers, int numSamples) const;
    static void splitInPieces(const CrossoverTrio& coefficientsFrom, States& lanesState, const Split& a, const Split* b,
                              int numSamples);
};

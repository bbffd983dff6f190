/*
 * Runs the three filters of one trio, or of two trios at once, over whole blocks four lanes at a
 * time. split works on one trio's own state, with its signal in lanes 0 and 1 and silence in lanes
 * 2 and 3. splitTogether packs both trios' lanes 0 and 1 into one state, runs it with the first
 * trio's coefficients and hands each half back. splitInPieces cuts a block into 64-sample pieces
 * and run does the filtering.
 */
#include "CrossoverTrio.h"

#include <algorithm>

namespace
{
// Lanes 0 and 1 of `from` replace those of `into`, or (second) lanes 2 and 3 of `from`.
FloatLanes withHalf(FloatLanes into, FloatLanes from, bool second) noexcept
{
    // Indices 4 to 7 name lanes of from: second takes from's lanes 2 and 3, otherwise its lanes 0
    // and 1; lanes 2 and 3 of into stay as they were.
    return second ? __builtin_shufflevector(into, from, 6, 7, 2, 3) : __builtin_shufflevector(into, from, 4, 5, 2, 3);
}

LinkwitzRileyLanes::State combine(const LinkwitzRileyLanes::State& a, const LinkwitzRileyLanes::State& b) noexcept
{
    // The first state's lanes 0 and 1 land in lanes 0 and 1 and the second's in lanes 2 and 3,
    // matching splitInPieces, which feeds signal a to lanes 0 and 1 and signal b to lanes 2 and 3.
    return {lanes::lowHalves(a.s1, b.s1), lanes::lowHalves(a.s2, b.s2), lanes::lowHalves(a.s3, b.s3), lanes::lowHalves(a.s4, b.s4)};
}

void takeHalf(LinkwitzRileyLanes::State& into, const LinkwitzRileyLanes::State& from, bool second) noexcept
{
    into.s1 = withHalf(into.s1, from.s1, second);
    into.s2 = withHalf(into.s2, from.s2, second);
    into.s3 = withHalf(into.s3, from.s3, second);
    into.s4 = withHalf(into.s4, from.s4, second);
}

// Blocks are split in pieces of this many samples, so that silence for unused lanes and a
// place for their output fit on the stack.
constexpr int kPieceSamples = 64;
} // namespace

void CrossoverTrio::prepare(double sampleRate)
{
    for (auto* filter : {&lowCrossover, &highCrossover, &highAllpass})
        filter->prepare(sampleRate);
}

void CrossoverTrio::reset()
{
    for (auto* filter : {&lowCrossover, &highCrossover, &highAllpass})
        filter->reset();
}

void CrossoverTrio::setCutoffs(float lowHz, float highHz)
{
    lowCrossover.setCutoffFrequency(lowHz);
    highCrossover.setCutoffFrequency(highHz);
    highAllpass.setCutoffFrequency(highHz);
}

void CrossoverTrio::snapToZero()
{
    for (auto* filter : {&lowCrossover, &highCrossover, &highAllpass})
        filter->snapToZero();
}

CrossoverTrio::States CrossoverTrio::states() const
{
    return {lowCrossover.state, highCrossover.state, highAllpass.state};
}

void CrossoverTrio::setStates(const States& newStates)
{
    lowCrossover.state = newStates.low;
    highCrossover.state = newStates.high;
    highAllpass.state = newStates.allpass;
}

void CrossoverTrio::split(const Split& signal, int numSamples)
{
    auto lanesState = states();
    // With no second signal, lanes 2 and 3 run on silence and their output is dropped.
    splitInPieces(*this, lanesState, signal, nullptr, numSamples);
    setStates(lanesState);
    snapToZero();
}

void CrossoverTrio::splitTogether(CrossoverTrio& first, const Split& a, CrossoverTrio& second, const Split& b, int numSamples)
{
    const auto firstStates = first.states();
    const auto secondStates = second.states();
    States together{combine(firstStates.low, secondStates.low), combine(firstStates.high, secondStates.high),
                    combine(firstStates.allpass, secondStates.allpass)};

    splitInPieces(first, together, a, &b, numSamples);

    // The first trio takes lanes 0 and 1 back into its lanes 0 and 1, the second takes lanes 2 and
    // 3 into its lanes 0 and 1; each keeps the lanes 2 and 3 it had.
    for (auto [trio, half] : {std::pair{&first, false}, std::pair{&second, true}})
    {
        auto lanesState = trio->states();
        takeHalf(lanesState.low, together.low, half);
        takeHalf(lanesState.high, together.high, half);
        takeHalf(lanesState.allpass, together.allpass, half);
        trio->setStates(lanesState);
        trio->snapToZero();
    }
}

void CrossoverTrio::splitInPieces(const CrossoverTrio& coefficientsFrom, States& lanesState, const Split& a, const Split* b,
                                  int numSamples)
{
    alignas(16) const float silence[kPieceSamples]{};
    alignas(16) float dropped[kPieceSamples];

    for (int start = 0; start < numSamples; start += kPieceSamples)
    {
        LanePointers pointers;

        for (int lane = 0; lane < 4; ++lane)
        {
            const Split* signal = lane < 2 ? &a : b;
            const int channel = lane % 2;
            // A lane is used only if its signal exists and has that channel, capped at
            // kMaxChannels: a mono signal a uses lane 0 and leaves lane 1 silent.
            const bool used = signal != nullptr && channel < std::min(signal->numChannels, kMaxChannels);
            pointers.input[lane] = used ? signal->input[channel] + start : silence;
            pointers.low[lane] = used ? signal->low[channel] + start : dropped;
            pointers.mid[lane] = used ? signal->mid[channel] + start : dropped;
            pointers.high[lane] = used ? signal->high[channel] + start : dropped;
        }

        // Pieces are 64 samples except the last: 150 samples run as 64, 64 and 22, and only the
        // last piece reaches run's one-sample tail (five groups of four, then two).
        coefficientsFrom.run(lanesState, pointers, std::min(kPieceSamples, numSamples - start));
    }
}

// Four samples at a time: four lanes' samples are loaded as rows and turned into one
// register per sample, and the bands' registers are turned back into rows to be stored.
void CrossoverTrio::run(States& lanesState, const LanePointers& p, int numSamples) const
{
    // Coefficients come from this trio and state from lanesState, so splitTogether can run the
    // second trio's state with the first trio's coefficients; the state is worked on in locals and
    // written back at the end.
    const auto& lowCoefficients = lowCrossover.coefficients;
    const auto& highCoefficients = highCrossover.coefficients;
    auto low = lanesState.low;
    auto high = lanesState.high;
    auto allpass = lanesState.allpass;

    const auto step = [&](FloatLanes x, FloatLanes& lowBand, FloatLanes& midBand, FloatLanes& highBand) {
        FloatLanes lo, hi;
        LinkwitzRileyLanes::process(low, lowCoefficients, x, lo, hi);
        LinkwitzRileyLanes::process(high, highCoefficients, hi, midBand, highBand);
        // The low band goes through the high crossover's all-pass so that it takes the same phase
        // shift as the mid and high bands, which passed through the high crossover.
        lowBand = LinkwitzRileyLanes::processAllpass(allpass, highCoefficients, lo);
    };

    int j = 0;

    for (; j + 4 <= numSamples; j += 4)
    {
        FloatLanes x[4];

        for (int lane = 0; lane < 4; ++lane)
            x[lane] = lanes::load(p.input[lane] + j);

        // After transposing, x[k] holds sample j + k of all four lanes.
        lanes::transpose(x[0], x[1], x[2], x[3]);

        FloatLanes bands[3][4];

        for (int k = 0; k < 4; ++k)
            step(x[k], bands[0][k], bands[1][k], bands[2][k]);

        float* const* outputs[3] = {p.low, p.mid, p.high};

        for (int band = 0; band < 3; ++band)
        {
            auto& rows = bands[band];
            // Transposing back turns a band's four per-sample registers into one row of four
            // samples per lane, ready to store.
            lanes::transpose(rows[0], rows[1], rows[2], rows[3]);

            for (int lane = 0; lane < 4; ++lane)
                lanes::store(rows[lane], outputs[band][lane] + j);
        }
    }

    for (; j < numSamples; ++j)
    {
        FloatLanes x{p.input[0][j], p.input[1][j], p.input[2][j], p.input[3][j]};
        FloatLanes bandLow, bandMid, bandHigh;
        step(x, bandLow, bandMid, bandHigh);

        for (int lane = 0; lane < 4; ++lane)
        {
            p.low[lane][j] = bandLow[lane];
            p.mid[lane][j] = bandMid[lane];
            p.high[lane][j] = bandHigh[lane];
        }
    }

    lanesState = {low, high, allpass};
}

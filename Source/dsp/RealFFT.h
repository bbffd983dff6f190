#pragma once

#include <array>
#include <cstddef>
#include <vector>

/** Forward transform of a real signal whose length is a power of two: the even and odd
    samples as the real and imaginary parts of a complex signal of half the length, its
    transform by radix-4 passes (and one radix-2 pass when the half length is an odd
    power of two) in the self-sorting Stockham order, four butterflies to a SIMD register,
    and the usual split into the real signal's bins. Tables are built at construction; a
    transform neither allocates nor locks, so the audio thread may run it. */
class RealFFT
{
public:
    /** A transform of 2^order real samples; order 2 or more. */
    explicit RealFFT(int order);

    int getSize() const noexcept { return size; }

    /** Reads getSize() real samples and writes the bins 0 to getSize() / 2: their real
        parts into `real`, their imaginary parts into `imag` (getSize() / 2 + 1 floats
        each, apart from the input). */
    void performRealForward(const float* input, float* real, float* imag) noexcept;

private:
    // One pass over the complex signal: `length` is the length of the transforms it
    // combines into, `stride` the distance between their samples.
    struct Pass
    {
        int radix;
        int length;
        int stride;
        std::size_t twiddles; // where the pass's twiddles start in the tables
    };

    struct Buffers
    {
        const float* re;
        const float* im;
        float* outRe;
        float* outIm;
    };

    void radix4(const Pass& pass, const Buffers& b) const noexcept;
    void radix4AcrossStrides(const Pass& pass, const Buffers& b) const noexcept;
    void radix4AcrossFirstPass(const Pass& pass, const Buffers& b) const noexcept;
    void radix2(const Pass& pass, const Buffers& b) const noexcept;
    void split(const float* re, const float* im, float* real, float* imag) const noexcept;

    int size;
    int half;
    std::vector<Pass> passes;

    // Per pass, for each p below length / radix: w^p, w^2p and w^3p, w = e^(-2 pi i / length).
    std::vector<float> twiddleRe;
    std::vector<float> twiddleIm;

    // e^(-2 pi i k / size) for the final split, k = 0 to size / 2.
    std::vector<float> splitRe;
    std::vector<float> splitIm;

    std::array<std::vector<float>, 2> workRe;
    std::array<std::vector<float>, 2> workIm;
};

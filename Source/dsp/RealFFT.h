#pragma once

#include <vector>

/** Forward transform of a real signal whose length is a power of two, as a complex
    transform of half the length followed by the usual split into the real signal's bins.
    Tables are built at construction; a transform neither allocates nor locks, so the audio
    thread may run it. */
class RealFFT
{
public:
    /** A transform of 2^order real samples; order 2 or more. */
    explicit RealFFT(int order);

    int getSize() const noexcept { return size; }

    /** Reads `getSize()` real samples from `data` and writes the bins 0 to size / 2 back
        into it as interleaved (real, imaginary) pairs: `data` must hold size + 2 floats. */
    void performRealForward(float* data) noexcept;

private:
    void transformHalf() noexcept;

    int size;
    int half;
    std::vector<int> bitReversed;
    std::vector<float> twiddleRe;
    std::vector<float> twiddleIm;
    std::vector<float> splitRe;
    std::vector<float> splitIm;
    std::vector<float> re;
    std::vector<float> im;
};

#include "RealFFT.h"

#include <cmath>

namespace
{
// One stage's butterflies over a block; the halves never overlap, which the compiler is
// told so that it can vectorise the loop.
void butterflies(float* __restrict aRe, float* __restrict aIm, float* __restrict bRe, float* __restrict bIm,
                 const float* __restrict wRe, const float* __restrict wIm, int span) noexcept
{
    for (int k = 0; k < span; ++k)
    {
        const float tRe = bRe[k] * wRe[k] - bIm[k] * wIm[k];
        const float tIm = bRe[k] * wIm[k] + bIm[k] * wRe[k];
        bRe[k] = aRe[k] - tRe;
        bIm[k] = aIm[k] - tIm;
        aRe[k] += tRe;
        aIm[k] += tIm;
    }
}
} // namespace

RealFFT::RealFFT(int order)
    : size(1 << order),
      half(size / 2),
      bitReversed(static_cast<size_t>(half)),
      twiddleRe(static_cast<size_t>(half)),
      twiddleIm(static_cast<size_t>(half)),
      splitRe(static_cast<size_t>(half + 1)),
      splitIm(static_cast<size_t>(half + 1)),
      re(static_cast<size_t>(half)),
      im(static_cast<size_t>(half))
{
    const int bits = order - 1;

    for (int i = 0; i < half; ++i)
    {
        int reversed = 0;

        for (int b = 0; b < bits; ++b)
            reversed |= ((i >> b) & 1) << (bits - 1 - b);

        bitReversed[static_cast<size_t>(i)] = reversed;
    }

    // Twiddles of the half-length complex transform and of the final split, in double so
    // the tables carry no accumulated error.
    const double pi = 3.14159265358979323846;

    // Each stage's twiddles lie together (a stage of half-length `span` starts at
    // span - 1), so the butterfly loops read them in order and can be vectorised.
    for (int span = 1; span < half; span <<= 1)
    {
        for (int k = 0; k < span; ++k)
        {
            const double angle = -pi * k / span;
            twiddleRe[static_cast<size_t>(span - 1 + k)] = static_cast<float>(std::cos(angle));
            twiddleIm[static_cast<size_t>(span - 1 + k)] = static_cast<float>(std::sin(angle));
        }
    }

    for (int k = 0; k <= half; ++k)
    {
        const double angle = -2.0 * pi * k / size;
        splitRe[static_cast<size_t>(k)] = static_cast<float>(std::cos(angle));
        splitIm[static_cast<size_t>(k)] = static_cast<float>(std::sin(angle));
    }
}

// Iterative radix-2 decimation in time over the bit-reversed input in re and im.
void RealFFT::transformHalf() noexcept
{
    float* const real = re.data();
    float* const imag = im.data();

    // The first stage's only twiddle is 1.
    for (int start = 0; start < half; start += 2)
    {
        const float bRe = real[start + 1];
        const float bIm = imag[start + 1];
        real[start + 1] = real[start] - bRe;
        imag[start + 1] = imag[start] - bIm;
        real[start] += bRe;
        imag[start] += bIm;
    }

    for (int span = 2; span < half; span <<= 1)
    {
        const float* const stageRe = twiddleRe.data() + span - 1;
        const float* const stageIm = twiddleIm.data() + span - 1;

        for (int start = 0; start < half; start += 2 * span)
            butterflies(real + start, imag + start, real + start + span, imag + start + span, stageRe, stageIm, span);
    }
}

void RealFFT::performRealForward(float* data) noexcept
{
    // Even samples as the real part, odd samples as the imaginary part.
    for (int n = 0; n < half; ++n)
    {
        const auto target = static_cast<size_t>(bitReversed[static_cast<size_t>(n)]);
        re[target] = data[2 * n];
        im[target] = data[2 * n + 1];
    }

    transformHalf();

    // X[k] = E[k] + W^k O[k], with E and O the transforms of the even and odd samples,
    // recovered from Z[k] and the conjugate of Z[half - k].
    data[0] = re[0] + im[0];
    data[1] = 0.0f;
    data[size] = re[0] - im[0];
    data[size + 1] = 0.0f;

    for (int k = 1; k < half; ++k)
    {
        const auto a = static_cast<size_t>(k);
        const auto b = static_cast<size_t>(half - k);
        const float evenRe = 0.5f * (re[a] + re[b]);
        const float evenIm = 0.5f * (im[a] - im[b]);
        const float oddRe = 0.5f * (im[a] + im[b]);
        const float oddIm = -0.5f * (re[a] - re[b]);
        const float wRe = splitRe[a];
        const float wIm = splitIm[a];
        data[2 * k] = evenRe + wRe * oddRe - wIm * oddIm;
        data[2 * k + 1] = evenIm + wRe * oddIm + wIm * oddRe;
    }
}

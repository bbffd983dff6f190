/*
 * Computes the spectrum of a power-of-two block of real samples. The constructor plans the passes
 * and fills every table and work buffer once. performRealForward packs the even and odd samples
 * into one complex signal of half the length. It then runs the planned passes back and forth
 * between the two work buffer pairs and hands the last pair to split, which unpacks the real
 * signal's bins 0 to half. radix4 picks one of three loops per pass by its stride and length;
 * radix2 serves the length-2 pass left when half is an odd power of two.
 */
#include "RealFFT.h"

#include "FloatLanes.h"

#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Lane order flipped, so four bins loaded upwards from half - k - 3 line up with the bins k to k +
// 3 that mirror them.
FloatLanes reversed(FloatLanes v) noexcept
{
    return __builtin_shufflevector(v, v, 3, 2, 1, 0);
}

// (re, im) times (wRe, wIm), for single floats or four at a time.
template <typename T, typename W>
void multiply(T& re, T& im, W wRe, W wIm) noexcept
{
    // The real part goes to a temporary because the new imaginary part still needs the old re.
    const T r = re * wRe - im * wIm;
    im = re * wIm + im * wRe;
    re = r;
}

/** The four outputs of a radix-4 butterfly of a, b, c, d (forward transform), before the
    twiddles: y0 = a + b + c + d, y1 = (a - c) - i (b - d), y2 = (a + c) - (b + d),
    y3 = (a - c) + i (b - d). */
template <typename T>
struct Butterfly4
{
    T re[4];
    T im[4];

    // Each pair sum and difference is used twice below, so it is formed once. Multiplying b - d by
    // -i turns (x, y) into (y, -x), which is why y1 takes bmdIm into its real part and -bmdRe into
    // its imaginary part.
    Butterfly4(T aRe, T aIm, T bRe, T bIm, T cRe, T cIm, T dRe, T dIm) noexcept
    {
        const T apcRe = aRe + cRe;
        const T apcIm = aIm + cIm;
        const T amcRe = aRe - cRe;
        const T amcIm = aIm - cIm;
        const T bpdRe = bRe + dRe;
        const T bpdIm = bIm + dIm;
        const T bmdRe = bRe - dRe;
        const T bmdIm = bIm - dIm;

        re[0] = apcRe + bpdRe;
        im[0] = apcIm + bpdIm;
        re[1] = amcRe + bmdIm;
        im[1] = amcIm - bmdRe;
        re[2] = apcRe - bpdRe;
        im[2] = apcIm - bpdIm;
        re[3] = amcRe - bmdIm;
        im[3] = amcIm + bmdRe;
    }
};
} // namespace

RealFFT::RealFFT(int order)
    : size(1 << order),
      half(size / 2)
{
    // Radix-4 passes while the remaining length allows, then a radix-2 pass if needed.
    size_t twiddleCount = 0;

    // Example: order 4 (half 8) plans a radix-4 pass of length 8, stride 1, with 3 * 2 = 6
    // twiddles, then a radix-2 pass of length 2, stride 4, with 1 twiddle. A radix-2 pass can only
    // come last, since the only power of two above 1 not divisible by 4 is 2.
    for (int length = half, stride = 1; length > 1;)
    {
        const int radix = length % 4 == 0 ? 4 : 2;
        passes.push_back({radix, length, stride, twiddleCount});
        twiddleCount += static_cast<size_t>((radix - 1) * (length / radix));
        length /= radix;
        stride *= radix;
    }

    // In double, so the tables carry no accumulated error.
    twiddleRe.resize(twiddleCount);
    twiddleIm.resize(twiddleCount);

    for (const auto& pass : passes)
    {
        // Laid out power by power, each a run of quarter consecutive p, so the first pass can load
        // the twiddles of four neighbouring butterflies as one vector.
        const int quarter = pass.length / pass.radix;

        for (int power = 1; power < pass.radix; ++power)
        {
            for (int p = 0; p < quarter; ++p)
            {
                const auto at = pass.twiddles + static_cast<size_t>((power - 1) * quarter + p);
                const double angle = -2.0 * kPi * power * p / pass.length;
                twiddleRe[at] = static_cast<float>(std::cos(angle));
                twiddleIm[at] = static_cast<float>(std::sin(angle));
            }
        }
    }

    splitRe.resize(static_cast<size_t>(half + 1));
    splitIm.resize(static_cast<size_t>(half + 1));

    for (int k = 0; k <= half; ++k)
    {
        const double angle = -2.0 * kPi * k / size;
        splitRe[static_cast<size_t>(k)] = static_cast<float>(std::cos(angle));
        splitIm[static_cast<size_t>(k)] = static_cast<float>(std::sin(angle));
    }

    // Two pairs of half-length buffers, sized here so a transform never allocates.
    for (auto* work : {&workRe, &workIm})
        for (auto& buffer : *work)
            buffer.resize(static_cast<size_t>(half));
}

void RealFFT::performRealForward(const float* input, float* real, float* imag) noexcept
{
    // Even samples as the real part, odd samples as the imaginary part.
    float* re = workRe[0].data();
    float* im = workIm[0].data();
    int n = 0;

    // Eight input samples per step: lanes 0, 2, 4, 6 of the pair are even samples, 1, 3, 5, 7 odd
    // ones. The scalar loop finishes a half length below a multiple of four, such as half 2 for
    // order 2.
    for (; n + 4 <= half; n += 4)
    {
        const auto first = lanes::load(input + 2 * n);
        const auto second = lanes::load(input + 2 * n + 4);
        lanes::store(__builtin_shufflevector(first, second, 0, 2, 4, 6), re + n);
        lanes::store(__builtin_shufflevector(first, second, 1, 3, 5, 7), im + n);
    }

    for (; n < half; ++n)
    {
        re[n] = input[2 * n];
        im[n] = input[2 * n + 1];
    }

    // Each pass reads one pair of buffers and writes the other.
    size_t current = 0;

    for (const auto& pass : passes)
    {
        // Reads one pair and writes the other, so no pass overwrites input it still needs.
        const Buffers b{workRe[current].data(), workIm[current].data(), workRe[1 - current].data(), workIm[1 - current].data()};

        if (pass.radix == 4)
            radix4(pass, b);
        else
            radix2(pass, b);

        current = 1 - current;
    }

    // After the last flip, current names the pair the last pass wrote.
    split(workRe[current].data(), workIm[current].data(), real, imag);
}

void RealFFT::radix4(const Pass& pass, const Buffers& b) const noexcept
{
    const int quarter = pass.length / 4;

    // The vector loops need four consecutive q (stride a multiple of 4) or four consecutive p
    // (first pass, quarter a multiple of 4). Anything else, such as half 8 whose radix-4 pass has
    // quarter 2, takes the scalar loop below.
    if (pass.stride % 4 == 0)
    {
        radix4AcrossStrides(pass, b);
        return;
    }

    if (pass.stride == 1 && quarter % 4 == 0)
    {
        radix4AcrossFirstPass(pass, b);
        return;
    }

    const int s = pass.stride;

    for (int p = 0; p < quarter; ++p)
    {
        for (int q = 0; q < s; ++q)
        {
            // Stockham indexing: the butterfly reads inputs a quarter of the pass apart and writes
            // output r to q + s (4 p + r), so the result ends in natural order with no
            // bit-reversal step.
            const int in = q + s * p;
            const int step = s * quarter;
            Butterfly4<float> y(b.re[in], b.im[in], b.re[in + step], b.im[in + step], b.re[in + 2 * step], b.im[in + 2 * step],
                                b.re[in + 3 * step], b.im[in + 3 * step]);

            for (int r = 0; r < 4; ++r)
            {
                if (r > 0)
                {
                    // Output r of butterfly p is scaled by w^(r p); output 0 needs no twiddle.
                    const auto w = pass.twiddles + static_cast<size_t>((r - 1) * quarter + p);
                    multiply(y.re[r], y.im[r], twiddleRe[w], twiddleIm[w]);
                }

                b.outRe[q + s * (4 * p + r)] = y.re[r];
                b.outIm[q + s * (4 * p + r)] = y.im[r];
            }
        }
    }
}

// Four neighbouring strides share their twiddles.
void RealFFT::radix4AcrossStrides(const Pass& pass, const Buffers& b) const noexcept
{
    const int quarter = pass.length / 4;
    const int s = pass.stride;
    const int step = s * quarter;

    for (int p = 0; p < quarter; ++p)
    {
        FloatLanes wRe[3];
        FloatLanes wIm[3];

        for (int r = 0; r < 3; ++r)
        {
            // The twiddles depend on p only, so one broadcast serves every group of four q.
            const auto w = pass.twiddles + static_cast<size_t>(r * quarter + p);
            wRe[r] = lanes::broadcast(twiddleRe[w]);
            wIm[r] = lanes::broadcast(twiddleIm[w]);
        }

        for (int q = 0; q < s; q += 4)
        {
            const int in = q + s * p;
            Butterfly4<FloatLanes> y(lanes::load(b.re + in), lanes::load(b.im + in), lanes::load(b.re + in + step),
                                     lanes::load(b.im + in + step), lanes::load(b.re + in + 2 * step),
                                     lanes::load(b.im + in + 2 * step), lanes::load(b.re + in + 3 * step),
                                     lanes::load(b.im + in + 3 * step));

            for (int r = 0; r < 4; ++r)
            {
                if (r > 0)
                    multiply(y.re[r], y.im[r], wRe[r - 1], wIm[r - 1]);

                lanes::store(y.re[r], b.outRe + q + s * (4 * p + r));
                lanes::store(y.im[r], b.outIm + q + s * (4 * p + r));
            }
        }
    }
}

// The first pass has a stride of 1: four neighbouring butterflies at once, whose four
// outputs each land next to one another, so they are transposed before they are stored.
void RealFFT::radix4AcrossFirstPass(const Pass& pass, const Buffers& b) const noexcept
{
    const int quarter = pass.length / 4;

    for (int p = 0; p < quarter; p += 4)
    {
        Butterfly4<FloatLanes> y(lanes::load(b.re + p), lanes::load(b.im + p), lanes::load(b.re + p + quarter),
                                 lanes::load(b.im + p + quarter), lanes::load(b.re + p + 2 * quarter),
                                 lanes::load(b.im + p + 2 * quarter), lanes::load(b.re + p + 3 * quarter),
                                 lanes::load(b.im + p + 3 * quarter));

        for (int r = 1; r < 4; ++r)
        {
            const auto w = pass.twiddles + static_cast<size_t>((r - 1) * quarter + p);
            // With stride 1 the twiddles of butterflies p to p + 3 sit side by side in the table
            // and load straight into lanes.
            multiply(y.re[r], y.im[r], lanes::load(twiddleRe.data() + w), lanes::load(twiddleIm.data() + w));
        }

        // Before: y.re[r] holds output r of butterflies p to p + 3. After: y.re[k] holds outputs 0
        // to 3 of butterfly p + k, which belong at 4 (p + k) onwards.
        lanes::transpose(y.re[0], y.re[1], y.re[2], y.re[3]);
        lanes::transpose(y.im[0], y.im[1], y.im[2], y.im[3]);

        for (int k = 0; k < 4; ++k)
        {
            lanes::store(y.re[k], b.outRe + 4 * (p + k));
            lanes::store(y.im[k], b.outIm + 4 * (p + k));
        }
    }
}

void RealFFT::radix2(const Pass& pass, const Buffers& b) const noexcept
{
    const int m = pass.length / 2;
    const int s = pass.stride;

    for (int p = 0; p < m; ++p)
    {
        const auto w = pass.twiddles + static_cast<size_t>(p);
        int q = 0;

        // This loop covers all of s in steps of four, so the scalar loop below runs only when s is
        // not a multiple of four.
        if (s % 4 == 0)
        {
            const auto wRe = lanes::broadcast(twiddleRe[w]);
            const auto wIm = lanes::broadcast(twiddleIm[w]);

            for (; q < s; q += 4)
            {
                const auto aRe = lanes::load(b.re + q + s * p);
                const auto aIm = lanes::load(b.im + q + s * p);
                const auto bRe = lanes::load(b.re + q + s * (p + m));
                const auto bIm = lanes::load(b.im + q + s * (p + m));
                auto dRe = aRe - bRe;
                auto dIm = aIm - bIm;
                multiply(dRe, dIm, wRe, wIm);
                lanes::store(aRe + bRe, b.outRe + q + s * 2 * p);
                lanes::store(aIm + bIm, b.outIm + q + s * 2 * p);
                lanes::store(dRe, b.outRe + q + s * (2 * p + 1));
                lanes::store(dIm, b.outIm + q + s * (2 * p + 1));
            }
        }

        for (; q < s; ++q)
        {
            const float aRe = b.re[q + s * p];
            const float aIm = b.im[q + s * p];
            const float bRe = b.re[q + s * (p + m)];
            const float bIm = b.im[q + s * (p + m)];
            float dRe = aRe - bRe;
            float dIm = aIm - bIm;
            multiply(dRe, dIm, twiddleRe[w], twiddleIm[w]);
            b.outRe[q + s * 2 * p] = aRe + bRe;
            b.outIm[q + s * 2 * p] = aIm + bIm;
            b.outRe[q + s * (2 * p + 1)] = dRe;
            b.outIm[q + s * (2 * p + 1)] = dIm;
        }
    }
}

// X[k] = E[k] + W^k O[k], with E and O the transforms of the even and odd samples,
// recovered from Z[k] and the conjugate of Z[half - k].
void RealFFT::split(const float* re, const float* im, float* real, float* imag) const noexcept
{
    // Bins 0 and half come from Z[0] alone: E[0] = re[0], O[0] = im[0] and W^half = -1, so X[0] =
    // E + O and X[half] = E - O, both real.
    real[0] = re[0] + im[0];
    imag[0] = 0.0f;
    real[half] = re[0] - im[0];
    imag[half] = 0.0f;

    // With a = Z[k] and b = Z[half - k]: E = (a + conj b) / 2 and O = (a - conj b) / (2i), and
    // dividing by 2i is multiplying by -i / 2. Generic so the vector and scalar loops share it.
    const auto bin = [](auto aRe, auto aIm, auto bRe, auto bIm, auto wRe, auto wIm, auto* outRe, auto* outIm) {
        const auto evenRe = 0.5f * (aRe + bRe);
        const auto evenIm = 0.5f * (aIm - bIm);
        const auto oddRe = 0.5f * (aIm + bIm);
        const auto oddIm = -0.5f * (aRe - bRe);
        *outRe = evenRe + wRe * oddRe - wIm * oddIm;
        *outIm = evenIm + wRe * oddIm + wIm * oddRe;
    };

    int k = 1;

    for (; k + 4 <= half; k += 4)
    {
        FloatLanes outRe;
        FloatLanes outIm;
        // The loop runs while k + 4 <= half, so the mirrored loads from half - k - 3 never reach
        // below index 1.
        bin(lanes::load(re + k), lanes::load(im + k), reversed(lanes::load(re + half - k - 3)),
            reversed(lanes::load(im + half - k - 3)), lanes::load(splitRe.data() + k), lanes::load(splitIm.data() + k), &outRe,
            &outIm);
        lanes::store(outRe, real + k);
        lanes::store(outIm, imag + k);
    }

    for (; k < half; ++k)
        bin(re[k], im[k], re[half - k], im[half - k], splitRe[static_cast<size_t>(k)], splitIm[static_cast<size_t>(k)], real + k,
            imag + k);
}

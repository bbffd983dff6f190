/*
 * Checks RealFFT's forward real transform against a plain double-precision DFT over several
 * orders, and checks that a whole-cycle cosine lands in a single bin. Both tests read n/2+1 real
 * and imaginary parts from performRealForward and compare them bin by bin.
 */
#include "dsp/RealFFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
// Sums signal[i]·e^(-2πi·k·i/n) for each bin 0..n/2, the same half spectrum the FFT fills; its
// cost grows as n².
std::vector<std::complex<double>> directTransform(const std::vector<float>& signal)
{
    const auto n = signal.size();
    std::vector<std::complex<double>> bins(n / 2 + 1);

    for (size_t k = 0; k < bins.size(); ++k)
        for (size_t i = 0; i < n; ++i)
            bins[k] += static_cast<double>(signal[i]) * std::polar(1.0, -2.0 * 3.14159265358979323846 * static_cast<double>(k * i) / static_cast<double>(n));

    return bins;
}

TEST(RealFFTTest, MatchesTheDirectTransformForEverySize)
{
    std::minstd_rand random(12);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);

    for (const int order : {2, 3, 4, 5, 6, 10})
    {
        RealFFT fft(order);
        const int size = fft.getSize();
        std::vector<float> signal(static_cast<size_t>(size));
        for (auto& sample : signal)
            sample = noise(random);

        std::vector<float> real(static_cast<size_t>(size / 2 + 1));
        std::vector<float> imag(real.size());
        fft.performRealForward(signal.data(), real.data(), imag.data());

        const auto expected = directTransform(signal);
        // The allowed error grows with size because more rounded terms are summed; a size of 1024
        // allows about 0.002.
        const double tolerance = 2e-6 * size;

        for (size_t k = 0; k < expected.size(); ++k)
        {
            ASSERT_NEAR(real[k], expected[k].real(), tolerance) << "order " << order << ", bin " << k;
            ASSERT_NEAR(imag[k], expected[k].imag(), tolerance) << "order " << order << ", bin " << k;
        }
    }
}

TEST(RealFFTTest, ASineLandsInItsBin)
{
    RealFFT fft(10);
    std::vector<float> signal(1024);
    for (int i = 0; i < 1024; ++i)
        signal[static_cast<size_t>(i)] = std::cos(2.0f * 3.14159265f * 37.0f * static_cast<float>(i) / 1024.0f);

    std::vector<float> real(513);
    std::vector<float> imag(513);
    fft.performRealForward(signal.data(), real.data(), imag.data());

    for (int k = 0; k <= 512; ++k)
    {
        const float magnitude = std::hypot(real[static_cast<size_t>(k)], imag[static_cast<size_t>(k)]);
        // A unit cosine with exactly 37 cycles in 1024 samples gives magnitude 1024/2 = 512 in bin
        // 37 and none elsewhere, since a whole number of cycles leaks into no other bin.
        EXPECT_NEAR(magnitude, k == 37 ? 512.0f : 0.0f, 2e-3f) << "bin " << k;
    }
}
} // namespace

#pragma once

#include <bit>
#include <cstring>

/** Four floats that the compiler keeps in one SIMD register (the vector extension of GCC
    and Clang, on every target they build for): +, -, * and / work lane by lane, with the
    rounding of the same operation on each float alone. */
using FloatLanes = float __attribute__((vector_size(16)));

/** Four lane masks: all bits set in a lane that is chosen. */
using MaskLanes = int __attribute__((vector_size(16)));

namespace lanes
{
inline FloatLanes broadcast(float value) noexcept
{
    return FloatLanes{value, value, value, value};
}

inline FloatLanes load(const float* source) noexcept
{
    FloatLanes lanes;
    std::memcpy(&lanes, source, sizeof(lanes));
    return lanes;
}

inline void store(FloatLanes lanes, float* destination) noexcept
{
    std::memcpy(destination, &lanes, sizeof(lanes));
}

/** Each lane from `whenSet` where the mask is set, else from `otherwise`: a choice of bits,
    so a value that is not chosen never reaches the result, whatever it is. */
inline FloatLanes select(MaskLanes mask, FloatLanes whenSet, FloatLanes otherwise) noexcept
{
    return std::bit_cast<FloatLanes>((std::bit_cast<MaskLanes>(whenSet) & mask) | (std::bit_cast<MaskLanes>(otherwise) & ~mask));
}

/** Whether every lane of a mask is set. */
inline bool allSet(MaskLanes mask) noexcept
{
    return (mask[0] & mask[1] & mask[2] & mask[3]) != 0;
}

/** Lanes 0 and 1 of a, then lanes 0 and 1 of b. */
inline FloatLanes lowHalves(FloatLanes a, FloatLanes b) noexcept
{
    return __builtin_shufflevector(a, b, 0, 1, 4, 5);
}

/** Rows become columns: four registers of four channels' samples become four registers
    of one sample's four channels, and back. */
inline void transpose(FloatLanes& a, FloatLanes& b, FloatLanes& c, FloatLanes& d) noexcept
{
    const FloatLanes ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const FloatLanes ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const FloatLanes cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const FloatLanes cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
    b = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
    c = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
    d = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
}

/** Sets lanes that hold a denormal-sized value (within 1e-8 of 0) to 0, as JUCE's filters
    do at the end of a block. */
inline FloatLanes snapToZero(FloatLanes lanes) noexcept
{
    for (int i = 0; i < 4; ++i)
        if (!(lanes[i] < -1.0e-8f || lanes[i] > 1.0e-8f))
            lanes[i] = 0.0f;

    return lanes;
}
} // namespace lanes

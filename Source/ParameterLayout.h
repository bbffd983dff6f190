#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <string>

/** The three frequency bands. Only Mid always exists; Low and High are switched on by parameters. */
enum class Band : int
{
    Low = 0,
    Mid = 1,
    High = 2
};

inline constexpr std::array<Band, 3> kAllBands{Band::Low, Band::Mid, Band::High};

inline constexpr int kNumBands = 3;
inline constexpr int kNumCurvePoints = 32;

/** Parameter-ID suffix of a band; every value other than Low and High counts as Mid. */
const char* bandSuffix(Band band) noexcept;

/** Display word of a band; every value other than Low and High counts as Mid. */
const char* bandName(Band band) noexcept;

namespace ParameterIDs
{
// Per-band parameters: the ID is the base followed by bandSuffix().
inline constexpr const char* shaperEnabled = "shaper_enabled";
inline constexpr const char* shaperDepth = "shaper_depth";
inline constexpr const char* shaperRate = "shaper_rate";
inline constexpr const char* shaperRateMode = "shaper_rate_mode";
inline constexpr const char* shaperSmooth = "shaper_smooth";
inline constexpr const char* shaperTrigger = "shaper_trigger";
inline constexpr const char* shaperEnvMode = "shaper_env_mode";
inline constexpr const char* scSource = "sc_source";
inline constexpr const char* scMidiNote = "sc_midi_note";
inline constexpr const char* scSplit = "sc_split";
inline constexpr const char* scSensitivity = "sc_sensitivity";
inline constexpr const char* scFreq = "sc_freq";
inline constexpr const char* scSize = "sc_size";
inline constexpr const char* pointXPrefix = "shaper_point_x_";
inline constexpr const char* pointYPrefix = "shaper_point_y_";
inline constexpr const char* pointCPrefix = "shaper_point_c_";

// Global parameters.
inline constexpr const char* crossoverLow = "crossover_low";
inline constexpr const char* crossoverHigh = "crossover_high";
inline constexpr const char* bandLowActive = "band_low_active";
inline constexpr const char* bandHighActive = "band_high_active";
inline constexpr const char* curveGrid = "curve_grid";

inline constexpr int kDefaultCurveGridIndex = 2;
inline constexpr std::array<int, 8> kCurveGridDivisions{1, 2, 4, 8, 12, 16, 24, 32};

/** Base ID plus the band's suffix, e.g. "shaper_depth_low". */
juce::String forBand(const char* baseID, Band band);

/** ID of curve point `index` of a band, e.g. "shaper_point_y_3_mid". */
juce::String forPoint(const char* prefix, int index, Band band);

inline constexpr int kParametersPerBand = 13 + 3 * kNumCurvePoints;
inline constexpr int kNumGlobalParameters = 5;
inline constexpr int kTotalParameters = kNumBands * kParametersPerBand + kNumGlobalParameters;
} // namespace ParameterIDs

namespace DefaultConfig
{
namespace Shaper
{
inline constexpr bool enabled = true;
inline constexpr float depth = 0.4f;
inline constexpr float rate = 8.0f / 17.0f;
inline constexpr int rateMode = 1; // Sync
inline constexpr float smoothMs = 1.5f;
inline constexpr int triggerSource = 0; // Free
inline constexpr int envMode = 1;       // Envelope

struct CurvePoints
{
    std::array<float, kNumCurvePoints> x{}, y{}, c{};
};

/** Three used points; the unused rest stack at (1, 1, 0) as the curve code expects. */
constexpr CurvePoints makeDefaultCurve()
{
    CurvePoints points;

    for (int i = 0; i < kNumCurvePoints; ++i)
    {
        points.x[(size_t)i] = 1.0f;
        points.y[(size_t)i] = 1.0f;
        points.c[(size_t)i] = 0.0f;
    }

    points.x[0] = 0.0f;
    points.y[0] = 0.9904829f;
    points.c[0] = 0.0f;
    points.x[1] = 0.02f;
    points.y[1] = 0.0f;
    points.c[1] = -1.0f;
    points.x[2] = 0.5322649f;
    points.y[2] = 1.0f;
    points.c[2] = 0.0f;
    return points;
}

inline constexpr CurvePoints curve = makeDefaultCurve();
} // namespace Shaper

namespace Sidechain
{
inline constexpr int source = 0;   // Audio Input
inline constexpr int midiNote = 0; // ALL
inline constexpr int split = 0;    // Pre
inline constexpr float sensitivity = 0.5f;
inline constexpr float freq = 20.0f;
inline constexpr float size = 1.0f;
} // namespace Sidechain

namespace Multiband
{
inline constexpr float crossoverLow = 250.0f;
inline constexpr float crossoverHigh = 2500.0f;
inline constexpr bool lowActive = false;
inline constexpr bool highActive = false;
} // namespace Multiband
} // namespace DefaultConfig

namespace shaper::rate
{
/** Name of a MIDI note with its octave, e.g. 60 -> "C4"; the number is clamped to 0..127. */
std::string noteName(int noteNumber);
} // namespace shaper::rate

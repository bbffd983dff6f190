/*
 * Builds the plug-in's full parameter list. It adds thirteen per-band settings plus three values
 * for each of the 32 curve points, repeats that for Low, Mid and High, and ends with five global
 * settings. IDs append a band suffix, and for curve points a zero-based index, to the base names,
 * while display names append the band word in brackets. The small add helpers each wrap one JUCE
 * parameter type with its ParameterID version hint. createParameterLayout moves the finished list
 * into the layout that the value-tree state is built from.
 */
#include "ParameterLayout.h"
#include "PluginProcessor.h"

#include <algorithm>

// The fallback return sits after the switch, so Mid and any value outside the enum share one path
// and the function never ends without returning.
const char* bandSuffix(Band band) noexcept
{
    switch (band)
    {
        case Band::Low:
            return "_low";
        case Band::High:
            return "_high";
        case Band::Mid:
            break;
    }

    return "_mid";
}

const char* bandName(Band band) noexcept
{
    switch (band)
    {
        case Band::Low:
            return "Low";
        case Band::High:
            return "High";
        case Band::Mid:
            break;
    }

    return "Mid";
}

juce::String ParameterIDs::forBand(const char* baseID, Band band)
{
    return juce::String(baseID) + bandSuffix(band);
}

// The index is written as plain decimal with no padding, so index 12 of Low with the c prefix
// gives "shaper_point_c_12_low".
juce::String ParameterIDs::forPoint(const char* prefix, int index, Band band)
{
    return juce::String(prefix) + juce::String(index) + bandSuffix(band);
}

std::string shaper::rate::noteName(int noteNumber)
{
    static constexpr const char* names[]{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

    // Clamping first keeps the table lookup in bounds. Octave numbering puts note 0 in octave -1,
    // so 0 gives "C-1", and 127 gives 127 % 12 = 7 → "G" with 127 / 12 - 1 = 9 → "G9".
    const int note = std::clamp(noteNumber, 0, 127);
    return std::string(names[note % 12]) + std::to_string(note / 12 - 1);
}

namespace
{
using ParameterList = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;

juce::String bandParameterName(const juce::String& baseName, Band band)
{
    return baseName + " (" + bandName(band) + ")";
}

// An interval of 0 makes the range continuous. A skew below 1, as the frequency and smooth ranges
// use with 0.25, gives the low end of the range more of the normalised travel.
juce::NormalisableRange<float> range(float start, float end, float skew = 1.0f)
{
    return {start, end, 0.0f, skew};
}

// The version hint passes through in the ParameterID unchanged, so each call site decides the hint
// of its own parameter.
void addFloat(ParameterList& list, const juce::String& id, const juce::String& name,
              juce::NormalisableRange<float> valueRange, float defaultValue, int versionHint)
{
    list.push_back(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{id, versionHint}, name,
                                                               valueRange, defaultValue));
}

void addBool(ParameterList& list, const juce::String& id, const juce::String& name, bool defaultValue,
             int versionHint)
{
    list.push_back(
        std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, versionHint}, name, defaultValue));
}

void addChoice(ParameterList& list, const juce::String& id, const juce::String& name,
               const juce::StringArray& choices, int defaultIndex, int versionHint)
{
    list.push_back(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{id, versionHint}, name,
                                                                choices, defaultIndex));
}

// Index 0 is "ALL", so choice index n + 1 stands for MIDI note n and the list holds 129 entries.
juce::StringArray midiNoteChoices()
{
    juce::StringArray choices{"ALL"};

    for (int note = 0; note < 128; ++note)
        choices.add(shaper::rate::noteName(note));

    return choices;
}

// There is one choice per entry of kCurveGridDivisions, labelled with the number itself, so the
// default index 2 shows "4".
juce::StringArray curveGridChoices()
{
    juce::StringArray choices;

    for (auto divisions : ParameterIDs::kCurveGridDivisions)
        choices.add(juce::String(divisions));

    return choices;
}

void addBandParameters(ParameterList& list, Band band)
{
    namespace ids = ParameterIDs;
    namespace shaperDefaults = DefaultConfig::Shaper;
    namespace sidechainDefaults = DefaultConfig::Sidechain;

    // Both lambdas capture the band, so every ID gets the band suffix and every name the bracketed
    // band word, e.g. "Depth (Low)" with ID "shaper_depth_low".
    const auto id = [band](const char* base) { return ids::forBand(base, band); };
    const auto name = [band](const juce::String& base) { return bandParameterName(base, band); };

    // These calls fix the order in which the parameters reach the host, and the thirteen entries
    // before the point loop must stay in step with the 13 counted in kParametersPerBand.
    addBool(list, id(ids::shaperEnabled), name("Shaper On"), shaperDefaults::enabled, 1);
    addFloat(list, id(ids::shaperDepth), name("Depth"), range(0.0f, 1.0f), shaperDefaults::depth, 1);
    addFloat(list, id(ids::shaperRate), name("Rate"), range(0.0f, 1.0f), shaperDefaults::rate, 1);
    addChoice(list, id(ids::shaperRateMode), name("Rate Mode"), {"Hz", "Sync", "Note", "Audio"},
              shaperDefaults::rateMode, 1);
    addFloat(list, id(ids::shaperSmooth), name("Smooth"), range(0.15f, 30.0f, 0.25f),
             shaperDefaults::smoothMs, 1);
    addChoice(list, id(ids::shaperTrigger), name("Trigger"), {"Free", "Transient"},
              shaperDefaults::triggerSource, 1);
    addChoice(list, id(ids::shaperEnvMode), name("Env Mode"), {"Retrigger", "Envelope"},
              shaperDefaults::envMode, 1);
    addChoice(list, id(ids::scSource), name("Detect Source"), {"Audio Input", "External Sidechain", "MIDI"},
              sidechainDefaults::source, 2);
    addChoice(list, id(ids::scMidiNote), name("MIDI Note"), midiNoteChoices(), sidechainDefaults::midiNote,
              3);
    addChoice(list, id(ids::scSplit), name("Detect Split"), {"Pre", "Post"}, sidechainDefaults::split, 2);
    addFloat(list, id(ids::scSensitivity), name("Trigger Sensitivity"), range(0.0f, 1.0f),
             sidechainDefaults::sensitivity, 2);
    addFloat(list, id(ids::scFreq), name("Trigger Freq"), range(20.0f, 20000.0f, 0.25f),
             sidechainDefaults::freq, 2);
    addFloat(list, id(ids::scSize), name("Trigger Size"), range(0.0f, 1.0f), sidechainDefaults::size, 2);

    const auto& curve = shaperDefaults::curve;

    for (int i = 0; i < kNumCurvePoints; ++i)
    {
        const auto index = (size_t)i;
        // Point names count from 1 while their IDs count from 0: i = 3 in Mid gives ID
        // "shaper_point_y_3_mid" and name "Pt 4 Y (Mid)".
        const auto pointName = [&name, i](const char* coordinate)
        { return name("Pt " + juce::String(i + 1) + " " + coordinate); };

        addFloat(list, ids::forPoint(ids::pointXPrefix, i, band), pointName("X"), range(0.0f, 1.0f),
                 curve.x[index], 1);
        addFloat(list, ids::forPoint(ids::pointYPrefix, i, band), pointName("Y"), range(0.0f, 1.0f),
                 curve.y[index], 1);
        // The curve value is bipolar, -1 to 1, unlike the 0..1 coordinates.
        addFloat(list, ids::forPoint(ids::pointCPrefix, i, band), pointName("Curve"), range(-1.0f, 1.0f),
                 curve.c[index], 1);
    }
}

void addGlobalParameters(ParameterList& list)
{
    namespace ids = ParameterIDs;
    namespace multiband = DefaultConfig::Multiband;

    // Global IDs take no band suffix and appear once, after all three bands.
    addFloat(list, ids::crossoverLow, "Crossover Low", range(20.0f, 20000.0f, 0.25f), multiband::crossoverLow,
             1);
    addFloat(list, ids::crossoverHigh, "Crossover High", range(20.0f, 20000.0f, 0.25f),
             multiband::crossoverHigh, 1);
    addBool(list, ids::bandLowActive, "Low Band Active", multiband::lowActive, 1);
    addBool(list, ids::bandHighActive, "High Band Active", multiband::highActive, 1);
    addChoice(list, ids::curveGrid, "Curve Grid", curveGridChoices(), ids::kDefaultCurveGridIndex, 1);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout TeskShaperProcessor::createParameterLayout()
{
    ParameterList parameters;
    // Reserving exactly kTotalParameters (3 × 109 + 5 = 332) means the vector never reallocates
    // while the list grows.
    parameters.reserve((size_t)ParameterIDs::kTotalParameters);

    // kAllBands runs Low, Mid, High, so each band's 109 parameters form one contiguous block in
    // that order.
    for (auto band : kAllBands)
        addBandParameters(parameters, band);

    addGlobalParameters(parameters);

    // unique_ptr can only be moved, so move iterators hand ownership of every parameter to the
    // layout and leave the local vector holding nulls.
    return {std::make_move_iterator(parameters.begin()), std::make_move_iterator(parameters.end())};
}

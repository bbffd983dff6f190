#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The saved form of the plug-in's state and how older saved states are brought up to
    date. A state tree holds one "PARAM" child per parameter ("id" and "value", the real
    unnormalised value), plus "selectedBand" and "stateVersion". */
namespace shaper::state
{
inline const juce::Identifier kVersionProperty{"stateVersion"};
inline const juce::Identifier kSelectedBandProperty{"selectedBand"};
inline const juce::Identifier kParamType{"PARAM"};
inline const juce::Identifier kIdProp{"id"};
inline const juce::Identifier kValueProp{"value"};

/** The version this build writes; also the number of upgrade steps from version 0. */
int stepCount();

/** Marks a tree as written by this version. */
void stamp(juce::ValueTree& tree);

/** Upgrades a tree of any older version in place to the current version. Trees of the
    current or a newer version are left untouched. */
void migrate(juce::ValueTree& tree);

/** Stores the values whose text JUCE's number reader would overflow on (an exponent of
    ten or more digits) as the number they stand for, infinity or zero, before anything
    reads them. */
void replaceUnreadableNumbers(juce::ValueTree& tree);

/** Drops the PARAM children whose value is not a finite number, so that the parameters
    they name go back to their defaults instead of carrying NaN or infinity into the
    engine. */
void removeNonFiniteValues(juce::ValueTree& tree);

/** Sets every parameter that the tree does not mention back to its default, so that a
    load never leaves a parameter at the value it had before the load. */
void resetParametersAbsentFrom(juce::AudioProcessorValueTreeState& parameters, const juce::ValueTree& tree);

/** The band a loaded tree selects: Mid when it names none or one that does not exist. */
int selectedBandOf(const juce::ValueTree& tree);
} // namespace shaper::state

#include "StateMigration.h"

#include "NumberText.h"
#include "ParameterLayout.h"

#include <array>
#include <cmath>
#include <set>

namespace shaper::state
{
namespace
{
constexpr int kCurrentVersion = 2;

juce::ValueTree paramChild(const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (child.hasType(kParamType) && child.getProperty(kIdProp).toString() == id)
            return child;

    return {};
}

bool hasValue(const juce::ValueTree& param)
{
    return param.isValid() && param.hasProperty(kValueProp);
}

float readParam(const juce::ValueTree& tree, const juce::String& id, float fallback)
{
    const auto param = paramChild(tree, id);
    return hasValue(param) ? static_cast<float>(param.getProperty(kValueProp)) : fallback;
}

void writeParam(juce::ValueTree& tree, const juce::String& id, float value)
{
    auto param = paramChild(tree, id);

    if (!param.isValid())
    {
        param = juce::ValueTree(kParamType);
        param.setProperty(kIdProp, id, nullptr);
        tree.appendChild(param, nullptr);
    }

    param.setProperty(kValueProp, value, nullptr);
}

void removeParam(juce::ValueTree& tree, const juce::String& id)
{
    if (auto param = paramChild(tree, id); param.isValid())
        tree.removeChild(param, nullptr);
}

// Choices are stored as their index; halves round away from zero like everywhere else.
// Comparing the rounded double avoids converting NaN or infinity to an integer.
bool roundsTo(float value, double index)
{
    return std::round(static_cast<double>(value)) == index;
}

// The low-pass edge of the trigger band-pass is freq * 2^(size * 9.5 + 0.5); this solves
// it for size, given the edges the old global filter knob produced.
float sizeForEdges(double highPassHz, double lowPassHz)
{
    const double lower = std::max(highPassHz, 20.0);
    const double upper = std::max(std::isfinite(lowPassHz) ? lowPassHz : 20000.0, 1.4142135 * lower);

    if (upper >= 20000.0)
        return 1.0f;

    return static_cast<float>(juce::jlimit(0.0, 1.0, (std::log2(upper / lower) - 0.5) / 9.5));
}

// Version 0 had one detector for the whole plug-in: a source switch, one bipolar filter
// knob (positive: high-pass, negative: low-pass) and a sensitivity. Version 1 gives every
// band its own detector, all of them starting from the old settings.
void upgrade0to1(juce::ValueTree& tree)
{
    const float oldSource = readParam(tree, ParameterIDs::scSource, 0.0f);
    const float oldFilter = readParam(tree, "sc_filter", 0.0f);
    const float oldSensitivity = readParam(tree, ParameterIDs::scSensitivity, 0.5f);

    const float source = std::round(static_cast<double>(oldSource)) > 0.0 ? 1.0f : 0.0f;
    const double filter = juce::jlimit(-1.0, 1.0, std::isfinite(oldFilter) ? static_cast<double>(oldFilter) : 0.0);

    double highPassHz = 20.0;
    double lowPassHz = 20000.0;

    if (filter > 0.0)
        highPassHz = 20.0 * std::pow(250.0, filter);
    else
        lowPassHz = 20000.0 * std::pow(0.003, -filter);

    const float sensitivity = juce::jlimit(0.0f, 1.0f, oldSensitivity);
    const float size = sizeForEdges(highPassHz, lowPassHz);

    for (const auto band : kAllBands)
    {
        writeParam(tree, ParameterIDs::forBand(ParameterIDs::scSource, band), source);
        writeParam(tree, ParameterIDs::forBand(ParameterIDs::scSplit, band), 0.0f);
        writeParam(tree, ParameterIDs::forBand(ParameterIDs::scFreq, band), static_cast<float>(highPassHz));
        writeParam(tree, ParameterIDs::forBand(ParameterIDs::scSize, band), size);
        writeParam(tree, ParameterIDs::forBand(ParameterIDs::scSensitivity, band), sensitivity);
    }

    removeParam(tree, ParameterIDs::scSource);
    removeParam(tree, "sc_filter");
    removeParam(tree, ParameterIDs::scSensitivity);
}

// Version 2 put two slower divisions ("16 bars", "8 bars") in front of the sixteen tempo
// divisions of version 1, so a synced rate keeps its division by moving up two steps.
void upgrade1to2(juce::ValueTree& tree)
{
    constexpr double syncMode = 1.0;

    for (const auto band : kAllBands)
    {
        const float mode = readParam(tree, ParameterIDs::forBand(ParameterIDs::shaperRateMode, band), 1.0f);

        if (!roundsTo(mode, syncMode))
            continue;

        const auto rateID = ParameterIDs::forBand(ParameterIDs::shaperRate, band);
        const auto rate = paramChild(tree, rateID);

        if (!hasValue(rate))
            continue;

        const float oldRate = static_cast<float>(rate.getProperty(kValueProp));

        // A rate that is not a number cannot be mapped; it is dropped later and reset.
        if (!std::isfinite(oldRate))
            continue;

        const double oldIndex = std::round(juce::jlimit(0.0, 1.0, static_cast<double>(oldRate)) * 15.0);
        const double newIndex = juce::jlimit(0.0, 15.0, oldIndex) + 2.0;
        writeParam(tree, rateID, static_cast<float>(newIndex / 17.0));
    }
}

using UpgradeStep = void (*)(juce::ValueTree&);
constexpr std::array<UpgradeStep, kCurrentVersion> steps{upgrade0to1, upgrade1to2};
} // namespace

int stepCount()
{
    return static_cast<int>(steps.size());
}

void stamp(juce::ValueTree& tree)
{
    tree.setProperty(kVersionProperty, stepCount(), nullptr);
}

void migrate(juce::ValueTree& tree)
{
    if (!tree.isValid())
        return;

    const int version = NumberText::toInt(tree.getProperty(kVersionProperty, 0));

    if (version >= stepCount())
        return;

    for (int step = std::max(version, 0); step < stepCount(); ++step)
        steps[static_cast<size_t>(step)](tree);

    stamp(tree);
}

void replaceUnreadableNumbers(juce::ValueTree& tree)
{
    for (auto child : tree)
    {
        const auto& value = child.getProperty(kValueProp);

        if (!value.isString())
            continue;

        if (const auto number = NumberText::doubleJuceCannotRead(value.toString()))
            child.setProperty(kValueProp, *number, nullptr);
    }
}

void removeNonFiniteValues(juce::ValueTree& tree)
{
    juce::Array<juce::ValueTree> kept;

    for (const auto& child : tree)
        if (!child.hasProperty(kValueProp) || std::isfinite(static_cast<double>(child.getProperty(kValueProp))))
            kept.add(child);

    if (kept.size() == tree.getNumChildren())
        return;

    // Removing children one at a time moves all later ones each time; a hostile state
    // with tens of thousands of them would take seconds.
    tree.removeAllChildren(nullptr);

    for (const auto& child : kept)
        tree.appendChild(child, nullptr);
}

void resetParametersAbsentFrom(juce::AudioProcessorValueTreeState& parameters, const juce::ValueTree& tree)
{
    if (!tree.isValid())
        return;

    std::set<juce::String> mentioned;

    for (const auto& child : tree)
        if (child.hasType(kParamType))
            mentioned.insert(child.getProperty(kIdProp).toString());

    for (auto* parameter : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);

        // No host notification here: replacing the parameter state right after this
        // gives every parameter it has no child for a fresh child at the default, and
        // that notifies the host and the engine's raw value.
        if (ranged != nullptr && mentioned.count(ranged->getParameterID()) == 0)
            ranged->setValue(ranged->getDefaultValue());
    }
}

int selectedBandOf(const juce::ValueTree& tree)
{
    constexpr int mid = static_cast<int>(Band::Mid);

    if (!tree.hasProperty(kSelectedBandProperty))
        return mid;

    const int band = NumberText::toInt(tree.getProperty(kSelectedBandProperty));
    return band >= static_cast<int>(Band::Low) && band <= static_cast<int>(Band::High) ? band : mid;
}
} // namespace shaper::state

#pragma once

#include "EditorUndoRecorder.h"
#include "HostTransport.h"
#include "MessageThreadHold.h"
#include "ParameterLayout.h"
#include "SettingsIgnoredVersionStore.h"
#include "SharedPresets.h"
#include "SharedUpdateClient.h"
#include "ShaperPresetHost.h"
#include "StateText.h"
#include "dsp/MultibandShaperProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** The plug-in's audio processor: parameters, engine, undo history and the instance's
    share of the process-wide services. Members are public because the editor's views
    reach into them. It is made and destroyed with the message thread held still (hosts make
    and remove instances on threads of their own), so that none of its timers and listeners
    runs meanwhile. */
class TeskShaperProcessor : private MessageThreadHold, public juce::AudioProcessor
{
public:
    static constexpr int kAnalyserCapacity = 4096;

    /** While true, new processors start from the user's saved default state. */
    static inline bool loadUserDefaultState = true;

    TeskShaperProcessor();
    ~TeskShaperProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    const juce::String getName() const override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    bool isBandActive(Band band) const;
    bool isBandTransient(Band band) const;
    bool isBandEnabled(Band band) const;

    /** The parameter state plus the selected band, stamped with the state version. */
    juce::ValueTree currentStateTree();

    /** The user's default state, which new instances and INITIALIZE start from. */
    bool saveCurrentStateAsDefault();
    bool clearDefaultState();
    bool hasDefaultState() const;
    bool applyUserDefaultState();

    /** Every parameter back to its factory default and the Mid band selected. */
    void applyShippedDefaults();

    /** The user's default state when there is a usable one, else the factory defaults. */
    void initialiseState();

    juce::AbstractFifo analyserFifo{kAnalyserCapacity};
    std::array<float, kAnalyserCapacity> analyserBuffer{};
    juce::SharedResourcePointer<shaper::SharedUpdateClient> sharedUpdateClient;
    shaper::SettingsIgnoredVersionStore ignoredVersionStore;
    juce::SharedResourcePointer<shaper::SharedPresets> sharedPresets;
    shaper::ShaperPresetHost presetHost{*this};
    juce::UndoManager undoManager{30000, 30};
    juce::AudioProcessorValueTreeState apvts;
    shaper::EditorUndoRecorder undoRecorder{apvts, undoManager};
    MultibandShaperProcessor engine;
    std::atomic<int> selectedBand{static_cast<int>(Band::Mid)};

private:
    /** Only what the state format needs: one PARAM child (id and value) per parameter, the
        selected band and the version stamp. */
    juce::ValueTree bareStateTree() const;

    /** The text of the current state in the given form when the reader takes it back, else
        that of the bare state. */
    juce::String savedText(shaper::StateText::Form form);

    void applyStateTree(juce::ValueTree tree);
    void dropExtrasUnlessSavable();
    juce::ValueTree withLongestValues(juce::ValueTree tree) const;
    void updateHostTransport(int numSamples);
    void pushToAnalyser(const juce::AudioBuffer<float>& output);
    float rawValue(const juce::String& parameterID, float fallback) const;

    HostTransport hostTransport;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TeskShaperProcessor)
};

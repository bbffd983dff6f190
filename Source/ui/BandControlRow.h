#pragma once

#include "ChoiceButtons.h"
#include "DetectorFilterView.h"
#include "EnableScrim.h"
#include "ParameterLayout.h"
#include "TriggerLed.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TeskShaperProcessor;

/** The strip of controls under the shape strip, for the selected band: the shaper switch,
    the DEPTH, RATE and SMOOTH knobs, the MODE, TRIGGER and ENV MODE choices, the global
    GRID knob, and the detection panel (source and split choices, trigger lamp, detector
    view, MIDI note box, and a click-to-arm scrim while the band is not transient-triggered).
    Every control is attached to a parameter, so moving one is a host-notified, undoable edit.
    Designed for 996 x 132. Message thread only.

    How the editor drives it:
    - construct it with the processor (it binds only the grid knob);
    - setBand() for the selected band, at once and on every change (this binds the band
      controls; until then they are unbound);
    - setAccent() with the band's colours, applyTheme() after a theme change;
    - tick() from the editor's 30 Hz timer (it also ticks the detector view);
    - onChange to hear about the grid knob (the curve editor repaints its grid). */
class BandControlRow : public juce::Component
{
public:
    /** Component IDs of the row's controls (juce::Component::findChildWithID). */
    struct ControlIDs
    {
        static constexpr const char* enable = "enable";
        static constexpr const char* depth = "depth";
        static constexpr const char* rate = "rate";
        static constexpr const char* smooth = "smooth";
        static constexpr const char* rateMode = "rateMode";
        static constexpr const char* trigger = "trigger";
        static constexpr const char* envMode = "envMode";
        static constexpr const char* envModeLabel = "envModeLabel";
        static constexpr const char* grid = "grid";
        static constexpr const char* source = "source";
        static constexpr const char* split = "split";
        static constexpr const char* detector = "detector";
        static constexpr const char* detectionLabel = "detectionLabel";
        static constexpr const char* lamp = "lamp";
        static constexpr const char* noteBox = "noteBox";
        static constexpr const char* noteLabel = "noteLabel";
        static constexpr const char* scrim = "scrim";
    };

    /** The processor outlives the row. */
    explicit BandControlRow(TeskShaperProcessor& processor);

    /** Ends the host gesture of a knob drag that closing the editor cut short. */
    ~BandControlRow() override;

    /** Called when the GRID knob's value changes. */
    std::function<void()> onChange;

    /** Re-binds every band control to `band`'s parameters and shows its trigger count
        without flashing the lamp. While a knob is being dragged the switch waits for the
        drag to end, so the drag's host gesture closes on the parameter it opened on. */
    void setBand(Band band);

    /** The band's accent for the choices, scrim, lamp and detector, and its ink
        (ensureContrast(accent, kBackground, 3.0)) for the knobs' arcs and the switch. */
    void setAccent(juce::Colour accent, juce::Colour ink);

    /** Recolours the captions and repaints in the current colour roles. */
    void applyTheme();

    /** The 30 Hz update: the trigger lamp, the detector view, and which of the split
        choice, note box and scrim show. */
    void tick();

    /** The band the controls are bound to. */
    Band getBand() const noexcept { return band; }

    /** A band switch that waits for a knob drag to end. */
    std::optional<Band> getPendingBand() const noexcept { return pendingBand; }

    DetectorFilterView& getDetectorView() noexcept { return detectorView; }

    void paint(juce::Graphics&) override;
    void resized() override;

private:
    juce::String rateText(double value) const;
    juce::String smoothText(double value) const;
    static void trimDecimals(juce::Slider& slider);
    void updateTriggerEnablement();
    void applyRateSnapping();
    void updateRateLabel();
    void layoutDetectionHeader();
    void bindBand(Band newBand);
    void knobDragStarted(juce::Slider& knob);
    void knobDragEnded(juce::Slider& knob);
    juce::RangedAudioParameter* boundParameter(const juce::Slider& knob) const;
    int rateModeIndex() const;

    TeskShaperProcessor& processor;
    Band band = Band::Mid;
    juce::ToggleButton enableButton{"ON"};
    juce::Slider depthSlider, rateSlider, smoothSlider;
    ChoiceButtons rateModeButtons{ChoiceButtons::Layout::horizontal};
    ChoiceButtons triggerButtons{ChoiceButtons::Layout::horizontal};
    ChoiceButtons envModeButtons{ChoiceButtons::Layout::horizontal};
    juce::Label depthLabel, rateLabel, smoothLabel, rateModeLabel, triggerLabel, envModeLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> enableAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> depthAttachment, rateAttachment,
        smoothAttachment;
    juce::Slider gridSlider;
    juce::Label gridLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> gridAttachment;
    ChoiceButtons sourceButtons{ChoiceButtons::Layout::horizontal};
    ChoiceButtons splitButtons{ChoiceButtons::Layout::horizontal};
    DetectorFilterView detectorView;
    juce::Label detectionLabel;
    TriggerLed triggerLed;
    juce::ComboBox noteBox;
    juce::Label noteLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> noteAttachment;
    EnableScrim scrim;
    juce::Rectangle<int> panelBounds, headerBounds, hintBounds;
    int lastTriggerCount = 0;
    std::vector<juce::Slider*> draggedKnobs;
    std::optional<Band> pendingBand;
};

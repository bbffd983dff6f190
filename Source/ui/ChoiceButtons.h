#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

/** A segmented group of flat text buttons, one per value of a choice parameter, that
    shows the parameter's value and sets it when a button is clicked. Message thread only. */
class ChoiceButtons : public juce::Component
{
public:
    enum class Layout
    {
        horizontal, ///< buttons side by side
        vertical,   ///< buttons stacked
    };

    explicit ChoiceButtons(Layout layout);
    ~ChoiceButtons() override;

    /** Called whenever the selection changes, through the parameter or a click. */
    std::function<void()> onChange;

    /** Called after onChange, only when a click (a notifying setSelectedIndex) changed it. */
    std::function<void()> onUserChoice;

    /** Rebuilds the group for the choice parameter `parameterId` of `state`: one button per
        value, the selection following the parameter. An unknown id leaves the group empty. */
    void attachTo(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId);

    /** Selects choice `index` (clamped to the buttons) and writes it to the parameter as one
        gesture; with juce::sendNotification also calls onChange, then onUserChoice. Does
        nothing when the index is already selected or no parameter is attached. */
    void setSelectedIndex(int index, juce::NotificationType notification);

    /** The colour of the selected button; kAccent until first set. */
    void setAccent(juce::Colour colour);

    /** Which outer edges touch a neighbour (juce::Button::ConnectedEdgeFlags); those edges
        get no outline. */
    void setConnectedGroupEdges(int edgeFlags);

    /** Recolours the buttons from the editor's colour roles. */
    void applyTheme();

    /** Follows a parameter value (the choice index as a float, rounded and clamped); calls
        onChange when the selection changed. */
    void setSelectedFromParameter(float value);

    /** Toggles on the selected button and off the others, without notification. */
    void refreshToggleStates();

    /** The selected choice, -1 when there is none. */
    int getSelectedIndex() const noexcept { return selected; }

    int getNumButtons() const noexcept { return buttons.size(); }
    juce::TextButton* getButton(int index) const noexcept { return buttons[index]; }

    void paintOverChildren(juce::Graphics&) override;
    void resized() override;

private:
    Layout layout;
    int groupEdges = 0;
    juce::Colour accent;
    bool hasAccent = false;
    juce::OwnedArray<juce::TextButton> buttons;
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    int selected = -1;
};

/*
 * Builds one flat text button per value of a choice parameter and keeps at most one of them
 * toggled on to match that parameter. attachTo looks the parameter up, creates the buttons and a
 * ParameterAttachment. A click goes through setSelectedIndex, which updates the selection and
 * writes the parameter. Parameter changes come back through setSelectedFromParameter. Both paths
 * compare against selected first, so a write and its echo update the buttons only once. The
 * buttons are laid out evenly in a row or a column, and a border and dividers are painted over
 * them.
 */
#include "ChoiceButtons.h"

#include "ShaperTheme.h"
#include "TeskShaperLookAndFeel.h"

#include <algorithm>
#include <cmath>

ChoiceButtons::ChoiceButtons(Layout buttonLayout) : layout(buttonLayout) {}

ChoiceButtons::~ChoiceButtons() = default;

void ChoiceButtons::attachTo(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId)
{
    // The attachment is dropped first, because its callback reads the button list that is cleared
    // next.
    attachment.reset();
    buttons.clear();
    // Reset to -1 so the initial update below always counts as a change and selects a button.
    selected = -1;

    parameter = state.getParameter(parameterId);

    if (parameter == nullptr)
        return;

    const auto choices = parameter->getAllValueStrings();

    for (int i = 0; i < choices.size(); ++i)
    {
        auto* button = buttons.add(new juce::TextButton(choices[i]));
        // A click never toggles the button itself; toggle states come only from
        // refreshToggleStates.
        button->setClickingTogglesState(false);
        button->setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight |
                                  juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        button->getProperties().set("neoFlat", true);
        // The index is captured by value, so each button selects its own choice.
        button->onClick = [this, i] { setSelectedIndex(i, juce::sendNotification); };
        addAndMakeVisible(button);
    }

    attachment = std::make_unique<juce::ParameterAttachment>(
        *parameter, [this](float value) { setSelectedFromParameter(value); }, state.undoManager);
    // Pushes the current value through setSelectedFromParameter, which selects its button and
    // calls onChange.
    attachment->sendInitialUpdate();

    applyTheme();
    resized();
}

void ChoiceButtons::setSelectedIndex(int index, juce::NotificationType notification)
{
    if (buttons.isEmpty() || parameter == nullptr)
        return;

    // An out-of-range index picks the nearest end: index 7 with three buttons selects 2, and index
    // -1 selects 0.
    const auto chosen = std::clamp(index, 0, buttons.size() - 1);

    if (chosen == selected)
        return;

    // Selected first, so the attachment's echo of the write below finds nothing to change.
    selected = chosen;
    refreshToggleStates();
    // The attachment takes the plain choice index, not a 0..1 value.
    attachment->setValueAsCompleteGesture((float)chosen);

    if (notification == juce::sendNotification)
    {
        if (onChange)
            onChange();
        if (onUserChoice)
            onUserChoice();
    }
}

void ChoiceButtons::setAccent(juce::Colour colour)
{
    accent = colour;
    hasAccent = true;
    applyTheme();
}

void ChoiceButtons::setConnectedGroupEdges(int edgeFlags)
{
    groupEdges = edgeFlags;
    repaint();
}

void ChoiceButtons::applyTheme()
{
    using LF = TeskShaperLookAndFeel;
    // Until setAccent is called, the selected button uses the look-and-feel's accent.
    const auto on = hasAccent ? accent : LF::kAccent;

    for (auto* button : buttons)
    {
        button->setColour(juce::TextButton::buttonColourId, LF::kCanvasBg);
        button->setColour(juce::TextButton::buttonOnColourId, on);
        button->setColour(juce::TextButton::textColourOffId,
                          shaper::theme::ensureContrast(LF::kTextPrimary, LF::kCanvasBg, 4.5f));
        button->setColour(juce::TextButton::textColourOnId,
                          shaper::theme::ensureContrast(LF::kTextPrimary, on, 4.5f));
    }

    repaint();
}

void ChoiceButtons::setSelectedFromParameter(float value)
{
    if (buttons.isEmpty())
        return;

    // The value is rounded to the nearest choice before clamping: 1.6 selects 2, and anything past
    // the last choice selects the last.
    const auto chosen = std::clamp((int)std::lround(value), 0, buttons.size() - 1);

    if (chosen == selected)
        return;

    selected = chosen;
    refreshToggleStates();

    // onUserChoice is not called here; only a notifying setSelectedIndex calls it.
    if (onChange)
        onChange();
}

void ChoiceButtons::refreshToggleStates()
{
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setToggleState(i == selected, juce::dontSendNotification);
}

void ChoiceButtons::paintOverChildren(juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();
    g.setColour(TeskShaperLookAndFeel::kBorder);

    // Each outer edge that is not shared with a neighbour gets a 2 px border along it.
    if ((groupEdges & juce::Button::ConnectedOnTop) == 0)
        g.fillRect(0, 0, width, 2);
    if ((groupEdges & juce::Button::ConnectedOnBottom) == 0)
        g.fillRect(0, height - 2, width, 2);
    if ((groupEdges & juce::Button::ConnectedOnLeft) == 0)
        g.fillRect(0, 0, 2, height);
    if ((groupEdges & juce::Button::ConnectedOnRight) == 0)
        g.fillRect(width - 2, 0, 2, height);

    // Dividers are 2 px wide and centred on the leading edge of every button after the first.
    for (int i = 1; i < buttons.size(); ++i)
    {
        if (layout == Layout::horizontal)
            g.fillRect(buttons[i]->getX() - 1, 0, 2, height);
        else
            g.fillRect(0, buttons[i]->getY() - 1, width, 2);
    }
}

void ChoiceButtons::resized()
{
    auto area = getLocalBounds();

    for (int i = 0; i < buttons.size(); ++i)
    {
        // Dividing what is left by the number of buttons still to place spreads the rounding: 100
        // px over three buttons gives 33, 33 and 34.
        const auto remaining = buttons.size() - i;

        if (layout == Layout::horizontal)
            buttons[i]->setBounds(area.removeFromLeft(area.getWidth() / remaining));
        else
            buttons[i]->setBounds(area.removeFromTop(area.getHeight() / remaining));
    }
}

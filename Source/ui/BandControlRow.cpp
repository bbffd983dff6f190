/*
 * Builds the per-band control strip and keeps it in step with the selected band's parameters. The
 * constructor creates every child, wires the callbacks that refresh dependent texts and
 * visibility, and binds only the global grid knob; setBand and bindBand then attach the band
 * controls, deferring a switch while any of the depth, rate or smooth knobs is being dragged. The
 * rate and smooth knobs show texts computed here from the current rate, trigger and envelope
 * choices, so those choices' callbacks re-render them. tick polls the band's trigger snapshot for
 * the lamp, and resized lays the strip out left to right, leaving the remainder for the detection
 * panel.
 */
#include "BandControlRow.h"

#include "PluginProcessor.h"
#include "ShaperTheme.h"
#include "TeskShaperLookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
using LF = TeskShaperLookAndFeel;

constexpr int kRateModeHz = 0;
constexpr int kRateModeSync = 1;
constexpr int kRateModeNote = 2;
constexpr int kRateModeAudio = 3;

constexpr int kTriggerTransient = 1;
constexpr int kEnvModeEnvelope = 1;
constexpr int kSourceMidi = 2;

const char* const kSyncNames[]{"16 bars", "8 bars", "4 bars", "2 bars", "1 bar", "1/2",
                               "1/2.",    "1/2T",   "1/4",    "1/4.",   "1/4T",  "1/8",
                               "1/8.",    "1/8T",   "1/16",   "1/16.",  "1/16T", "1/32"};

// Three ranges, e.g. 1500 Hz gives "1.50 kHz", 440.4 Hz gives "440 Hz", 0.707 Hz gives "0.71 Hz".
juce::String frequencyText(double hz)
{
    if (hz >= 1000.0)
        return juce::String(hz / 1000.0, 2) + " kHz";
    if (hz >= 100.0)
        return juce::String(std::lround(hz)) + " Hz";
    return juce::String(hz, 2) + " Hz";
}

// e.g. 1414 ms gives "1.41 s", 4.5 ms gives "4.50 ms", 250.4 ms gives "250 ms".
juce::String durationText(double ms)
{
    if (ms >= 1000.0)
        return juce::String(ms / 1000.0, 2) + " s";
    if (ms < 10.0)
        return juce::String(ms, 2) + " ms";
    return juce::String(std::lround(ms)) + " ms";
}

void setUpKnob(juce::Slider& knob, bool typeable)
{
    knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    // The text box is read-only unless typeable, so the rate and grid knobs can only be dragged.
    knob.setTextBoxStyle(juce::Slider::TextBoxBelow, !typeable, 64, 16);
}

/** A knob block: the caption on top, the knob below, 76 x min(94, h) centred in `column`. */
void placeKnob(juce::Rectangle<int> column, juce::Label& caption, juce::Slider& knob)
{
    // The block never exceeds the column, and the caption takes at most 14 px of its top.
    auto block =
        column.withSizeKeepingCentre(std::min(76, column.getWidth()), std::min(94, column.getHeight()));
    caption.setBounds(block.removeFromTop(std::min(14, block.getHeight())));
    knob.setBounds(block);
}
} // namespace

BandControlRow::BandControlRow(TeskShaperProcessor& owner) : processor(owner), detectorView(owner)
{
    addAndMakeVisible(enableButton);

    setUpKnob(depthSlider, true);
    setUpKnob(rateSlider, false);
    setUpKnob(smoothSlider, true);
    setUpKnob(gridSlider, false);
    for (auto* knob : {&depthSlider, &rateSlider, &smoothSlider, &gridSlider})
        addAndMakeVisible(knob);

    // Only the grid knob reports through onChange; the band knobs report through their
    // attachments.
    gridSlider.onValueChange = [this]
    {
        if (onChange)
            onChange();
    };
    rateModeButtons.onChange = [this]
    {
        // The smooth text changes too, because at note and audio rates it reads as a share of the
        // cycle.
        applyRateSnapping();
        updateRateLabel();
        smoothSlider.updateText();
    };
    rateSlider.onValueChange = [this] { updateRateLabel(); };
    triggerButtons.onChange = [this]
    {
        // The rate text depends on the trigger choice: a transient envelope shows a duration
        // instead of a rate.
        updateTriggerEnablement();
        updateRateLabel();
    };
    envModeButtons.onChange = [this] { updateRateLabel(); };
    sourceButtons.onChange = [this]
    {
        updateTriggerEnablement();
        detectorView.repaint();
    };
    // Picking the sidechain or MIDI by hand arms the band; automation of the source does not.
    sourceButtons.onUserChoice = [this]
    {
        // Index 0 is the band's own audio; any other source switches the trigger to transient
        // unless it is already selected.
        if (sourceButtons.getSelectedIndex() > 0 && triggerButtons.getSelectedIndex() != kTriggerTransient)
            triggerButtons.setSelectedIndex(kTriggerTransient, juce::sendNotification);
    };
    splitButtons.onChange = [this] { detectorView.repaint(); };
    scrim.onClick = [this] { triggerButtons.setSelectedIndex(kTriggerTransient, juce::sendNotification); };

    // A band switch must not cut a knob drag short: its host gesture would never end.
    for (auto* knob : {&depthSlider, &rateSlider, &smoothSlider})
    {
        knob->onDragStart = [this, knob] { knobDragStarted(*knob); };
        knob->onDragEnd = [this, knob] { knobDragEnded(*knob); };
    }

    for (auto* group : {&rateModeButtons, &triggerButtons, &envModeButtons, &sourceButtons, &splitButtons})
        addAndMakeVisible(group);
    // The source row sits between the header and the detector view, so it joins on both sides.
    sourceButtons.setConnectedGroupEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    splitButtons.setConnectedGroupEdges(juce::Button::ConnectedOnRight | juce::Button::ConnectedOnTop |
                                        juce::Button::ConnectedOnBottom);
    addAndMakeVisible(detectorView);

    noteBox.setJustificationType(juce::Justification::centred);
    noteBox.setScrollWheelEnabled(true);
    // Hidden at first; updateTriggerEnablement shows the note picker only while the source is
    // MIDI.
    addChildComponent(noteBox);
    noteLabel.setText("NOTE", juce::dontSendNotification);
    noteLabel.setJustificationType(juce::Justification::centredRight);
    addChildComponent(noteLabel);
    addAndMakeVisible(triggerLed);

    scrim.setMessage(
        "TRANSIENT DETECTION OFF\nCLICK TO ARM THIS BAND\nTRIGGER FROM AUDIO, SIDECHAIN OR MIDI");
    addAndMakeVisible(scrim);

    const std::pair<juce::Label*, const char*> captions[]{
        {&depthLabel, "DEPTH"},     {&rateLabel, "RATE"},
        {&smoothLabel, "SMOOTH"},   {&rateModeLabel, "MODE"},
        {&triggerLabel, "TRIGGER"}, {&envModeLabel, "ENV MODE"},
        {&gridLabel, "GRID"},       {&detectionLabel, "TRANSIENT DETECTION"}};
    for (const auto& [label, text] : captions)
    {
        label->setText(text, juce::dontSendNotification);
        label->setJustificationType(juce::Justification::centred);
        addAndMakeVisible(label);
    }
    detectionLabel.setJustificationType(juce::Justification::centredLeft);
    for (auto* label : {&rateModeLabel, &triggerLabel, &envModeLabel})
        label->setJustificationType(juce::Justification::centredRight);

    const std::pair<juce::Component*, const char*> identified[]{{&enableButton, ControlIDs::enable},
                                                                {&depthSlider, ControlIDs::depth},
                                                                {&rateSlider, ControlIDs::rate},
                                                                {&smoothSlider, ControlIDs::smooth},
                                                                {&rateModeButtons, ControlIDs::rateMode},
                                                                {&triggerButtons, ControlIDs::trigger},
                                                                {&envModeButtons, ControlIDs::envMode},
                                                                {&envModeLabel, ControlIDs::envModeLabel},
                                                                {&gridSlider, ControlIDs::grid},
                                                                {&sourceButtons, ControlIDs::source},
                                                                {&splitButtons, ControlIDs::split},
                                                                {&detectorView, ControlIDs::detector},
                                                                {&detectionLabel, ControlIDs::detectionLabel},
                                                                {&triggerLed, ControlIDs::lamp},
                                                                {&noteBox, ControlIDs::noteBox},
                                                                {&noteLabel, ControlIDs::noteLabel},
                                                                {&scrim, ControlIDs::scrim}};
    for (const auto& [component, id] : identified)
        component->setComponentID(id);

    applyTheme();
    // The grid parameter is not per band, so it is bound once here and survives every band switch.
    gridAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
        processor.apvts, ParameterIDs::curveGrid, gridSlider);
    // Keeps the scrim above the detection panel's controls so its click arms the band.
    scrim.toFront(false);
}

BandControlRow::~BandControlRow()
{
    // The attachments go before their sliders, so a drag's end would reach no attachment:
    // close its gesture here, and keep the sliders' last drag end away from this dying row.
    for (auto* knob : draggedKnobs)
        if (auto* parameter = boundParameter(*knob))
            parameter->endChangeGesture();

    for (auto* knob : {&depthSlider, &rateSlider, &smoothSlider})
        knob->onDragStart = knob->onDragEnd = nullptr;
}

void BandControlRow::setBand(Band newBand)
{
    // A later switch during the same drag overwrites the earlier one, so only the last band chosen
    // is bound.
    if (!draggedKnobs.empty())
    {
        pendingBand = newBand;
        return;
    }

    bindBand(newBand);
}

void BandControlRow::knobDragStarted(juce::Slider& knob)
{
    // A knob is listed once per drag start, and std::erase below removes every entry for it.
    draggedKnobs.push_back(&knob);
}

void BandControlRow::knobDragEnded(juce::Slider& knob)
{
    // JUCE calls this after the attachment's own drag-end listener has closed its gesture.
    std::erase(draggedKnobs, &knob);

    // std::exchange clears the pending band before binding, so the switch happens once.
    if (draggedKnobs.empty() && pendingBand.has_value())
        bindBand(*std::exchange(pendingBand, std::nullopt));
}

juce::RangedAudioParameter* BandControlRow::boundParameter(const juce::Slider& knob) const
{
    // Only the three dragged knobs reach here; any slider that is not depth or rate maps to
    // smooth. Since a switch waits for drags, `band` is still the band the gesture opened on.
    const auto* base = &knob == &depthSlider  ? ParameterIDs::shaperDepth
                       : &knob == &rateSlider ? ParameterIDs::shaperRate
                                              : ParameterIDs::shaperSmooth;
    return processor.apvts.getParameter(ParameterIDs::forBand(base, band));
}

void BandControlRow::bindBand(Band newBand)
{
    using Attachments = juce::AudioProcessorValueTreeState;
    auto& state = processor.apvts;
    const auto id = [newBand](const char* base) { return ParameterIDs::forBand(base, newBand); };

    pendingBand.reset();
    band = newBand;

    // The old attachments go first, so a control never drives two bands' parameters.
    enableAttachment.reset();
    depthAttachment.reset();
    rateAttachment.reset();
    smoothAttachment.reset();
    noteAttachment.reset();

    enableAttachment =
        std::make_unique<Attachments::ButtonAttachment>(state, id(ParameterIDs::shaperEnabled), enableButton);
    depthAttachment =
        std::make_unique<Attachments::SliderAttachment>(state, id(ParameterIDs::shaperDepth), depthSlider);
    rateAttachment =
        std::make_unique<Attachments::SliderAttachment>(state, id(ParameterIDs::shaperRate), rateSlider);
    smoothAttachment =
        std::make_unique<Attachments::SliderAttachment>(state, id(ParameterIDs::shaperSmooth), smoothSlider);

    // After the attachments, which install the parameters' own texts.
    smoothSlider.textFromValueFunction = [this](double value) { return smoothText(value); };
    // The rate slider is refreshed later by updateRateLabel, after its snapping is set.
    smoothSlider.updateText();
    trimDecimals(depthSlider);
    rateSlider.textFromValueFunction = [this](double value) { return rateText(value); };

    rateModeButtons.attachTo(state, id(ParameterIDs::shaperRateMode));
    triggerButtons.attachTo(state, id(ParameterIDs::shaperTrigger));
    envModeButtons.attachTo(state, id(ParameterIDs::shaperEnvMode));
    sourceButtons.attachTo(state, id(ParameterIDs::scSource));
    splitButtons.attachTo(state, id(ParameterIDs::scSplit));

    detectorView.setBand(newBand);

    // The note names are the same for every band: the items are filled once.
    if (auto* note = state.getParameter(id(ParameterIDs::scMidiNote)))
    {
        // The list is built from the first band's parameter; item IDs start at 1 because a
        // ComboBox treats 0 as no selection.
        if (noteBox.getNumItems() == 0)
        {
            const auto names = note->getAllValueStrings();
            for (int i = 0; i < names.size(); ++i)
                noteBox.addItem(names[i], i + 1);
        }

        noteAttachment =
            std::make_unique<Attachments::ComboBoxAttachment>(state, id(ParameterIDs::scMidiNote), noteBox);
    }

    // Starting from the band's current count means tick sees no change, so a switch never flashes
    // the lamp.
    lastTriggerCount = processor.engine.bands[(size_t)band].snapshot().triggerCount;
    triggerLed.extinguish();

    // These read the freshly attached choices, so they must follow the attachTo calls.
    updateTriggerEnablement();
    applyRateSnapping();
    updateRateLabel();
}

void BandControlRow::setAccent(juce::Colour accent, juce::Colour ink)
{
    for (auto* knob : {&depthSlider, &rateSlider, &smoothSlider, &gridSlider})
        knob->setColour(juce::Slider::rotarySliderFillColourId, ink);
    enableButton.setColour(juce::ToggleButton::tickColourId, ink);

    for (auto* group : {&rateModeButtons, &triggerButtons, &envModeButtons, &sourceButtons, &splitButtons})
        group->setAccent(accent);

    scrim.setAccent(accent);
    triggerLed.setAccent(accent);
    detectorView.setAccent(accent, ink);
}

void BandControlRow::applyTheme()
{
    for (auto* label : {&depthLabel, &rateLabel, &smoothLabel, &rateModeLabel, &triggerLabel, &envModeLabel,
                        &gridLabel, &detectionLabel, &noteLabel})
        label->setColour(juce::Label::textColourId, LF::kTextMuted);

    noteBox.repaint();
    detectorView.applyTheme();
    repaint();
}

void BandControlRow::tick()
{
    const int count = processor.engine.bands[(size_t)band].snapshot().triggerCount;
    // The lamp listens only while the band is active and transient-triggered.
    triggerLed.setListening(processor.isBandActive(band) && processor.isBandTransient(band));

    // Several triggers between two ticks give one flash.
    if (count != lastTriggerCount)
    {
        lastTriggerCount = count;
        triggerLed.pulse();
    }
    else
    {
        triggerLed.decay();
    }

    detectorView.tick();
    // Re-run every tick so the scrim, note picker and split row follow choices however they
    // changed.
    updateTriggerEnablement();
}

int BandControlRow::rateModeIndex() const
{
    // Any selection outside 0..3 is read as the nearest mode.
    return std::clamp(rateModeButtons.getSelectedIndex(), kRateModeHz, kRateModeAudio);
}

juce::String BandControlRow::rateText(double value) const
{
    // The value is rounded to float first, so the text follows the single-precision value rather
    // than the double.
    const double v = std::clamp((double)(float)value, 0.0, 1.0);
    const int mode = rateModeIndex();

    if (mode == kRateModeSync)
        return kSyncNames[std::clamp((int)(v * 17.0 + 0.5), 0, 17)];

    if (mode == kRateModeNote)
    {
        // 108 notes; index 57 gives 440 Hz and each step is a semitone, so index 69 gives 880 Hz.
        const int index = std::clamp((int)(v * 107.0 + 0.5), 0, 107);
        const double hz = 440.0 * std::pow(2.0, (index - 57) / 12.0);
        return juce::String(shaper::rate::noteName(index + 12)) + "  " + frequencyText(hz);
    }

    // Hz mode spans 0.01 Hz at v = 0 to 50 Hz at v = 1 (v = 0.5 gives about 0.71 Hz); audio mode
    // spans 20 Hz to 20 kHz.
    const double hz = mode == kRateModeHz ? 0.01 * std::pow(5000.0, v) : 20.0 * std::pow(1000.0, v);
    const bool envelope = triggerButtons.getSelectedIndex() == kTriggerTransient &&
                          envModeButtons.getSelectedIndex() == kEnvModeEnvelope;

    // A one-shot envelope runs once: its length says more than a rate.
    if (envelope && hz > 0.0)
        return durationText(1000.0 / hz);

    return frequencyText(hz);
}

juce::String BandControlRow::smoothText(double value) const
{
    // Hz and sync modes show plain milliseconds, with two decimals below 10 ms.
    if (rateModeIndex() < kRateModeNote)
        return juce::String(value, value < 10.0 ? 2 : 1) + " ms";

    // At note and audio rates the smoothing is a share of the cycle; the knob's travel maps
    // to 1 % ... 100 %.
    const double t = value < 0.15 ? 0.0 : (std::min(value, 30.0) - 0.15) / 29.85;
    const double percent = std::pow(100.0, std::pow(t, 0.25));

    if (percent < 10.0)
        return juce::String(percent, 1) + "% cyc";
    return juce::String(std::lround(percent)) + "% cyc";
}

void BandControlRow::trimDecimals(juce::Slider& slider)
{
    slider.textFromValueFunction = [](double value) { return juce::String(value, 2); };
    slider.updateText();
}

void BandControlRow::updateTriggerEnablement()
{
    const bool transient = triggerButtons.getSelectedIndex() == kTriggerTransient;
    // The envelope choice only matters for transient triggering, so it is greyed out otherwise and
    // its caption dims to 40 %.
    envModeButtons.setEnabled(transient);
    envModeLabel.setAlpha(transient ? 1.0f : 0.4f);

    const bool midi = sourceButtons.getSelectedIndex() == kSourceMidi;
    detectionLabel.setText(midi ? "MIDI TRIGGER" : "TRANSIENT DETECTION", juce::dontSendNotification);

    // Visibility changes only when split and MIDI disagree; the header is then re-laid out so the
    // label takes or returns the 112 px the split row uses.
    if (splitButtons.isVisible() == midi)
    {
        splitButtons.setVisible(!midi);
        layoutDetectionHeader();
    }

    noteBox.setVisible(midi);
    noteLabel.setVisible(midi);
    // The scrim covers the detection panel whenever the band is not transient-triggered.
    scrim.setVisible(!transient);
}

void BandControlRow::applyRateSnapping()
{
    // Sync snaps to the 18 tempo divisions, Note to the 108 notes.
    const int mode = rateModeIndex();
    // An interval of 1/17 gives 18 stops and 1/107 gives 108; 0 leaves Hz and audio continuous.
    const double interval = mode == kRateModeSync ? 1.0 / 17.0 : mode == kRateModeNote ? 1.0 / 107.0 : 0.0;
    rateSlider.setRange(0.0, 1.0, interval);
}

void BandControlRow::updateRateLabel()
{
    rateSlider.updateText();
}

void BandControlRow::paint(juce::Graphics& g)
{
    if (!panelBounds.isEmpty())
    {
        // The card is inset from the panel, with a 2 px offset shadow, a 2 px border, and an inner
        // canvas fill.
        const juce::Rectangle<float> card((float)panelBounds.getX() + 2.0f, (float)panelBounds.getY() + 1.0f,
                                          (float)std::max(0, panelBounds.getWidth() - 6),
                                          (float)std::max(0, panelBounds.getHeight() - 4));
        g.setColour(LF::kShadow);
        g.fillRect(card.translated(2.0f, 2.0f));
        g.setColour(LF::kPopout);
        g.fillRect(card);
        g.setColour(LF::kBorder);
        g.drawRect(card, 2.0f);
        g.setColour(LF::kCanvasBg);
        g.fillRect(card.reduced(2.0f));
    }

    if (!hintBounds.isEmpty())
    {
        g.setFont(LF::font(9.0f, true));
        // The hint under the switch is forced to a 4.5:1 contrast against the background.
        g.setColour(shaper::theme::ensureContrast(LF::kTextMuted, LF::kBackground, 4.5f));
        g.drawText("[0]", hintBounds, juce::Justification::centred, false);
    }
}

void BandControlRow::resized()
{
    auto area = getLocalBounds();
    // take never removes more than is left, so a narrow row shrinks the last columns instead of
    // going negative.
    const auto take = [&area](int width) { return area.removeFromLeft(std::min(width, area.getWidth())); };

    const auto switchColumn = take(46);
    enableButton.setBounds(switchColumn.withSizeKeepingCentre(34, 34));
    hintBounds = {enableButton.getX(), enableButton.getBottom() + 4, enableButton.getWidth(), 11};
    take(6);

    // At 996 px the switch, three knobs and choices take 552 px, then 20 px of gaps and 92 px for
    // the grid knob on the right, leaving a 332 px panel.
    for (const auto& [caption, knob] :
         {std::pair{&depthLabel, &depthSlider}, std::pair{&rateLabel, &rateSlider},
          std::pair{&smoothLabel, &smoothSlider}})
    {
        placeKnob(take(76), *caption, *knob);
        take(6);
    }

    const auto choiceColumn = take(254);
    take(10);
    auto choices =
        choiceColumn.withSizeKeepingCentre(choiceColumn.getWidth(), std::min(86, choiceColumn.getHeight()));
    const std::pair<juce::Label*, ChoiceButtons*> choiceRows[]{{&rateModeLabel, &rateModeButtons},
                                                               {&triggerLabel, &triggerButtons},
                                                               {&envModeLabel, &envModeButtons}};
    // Three 26 px rows and two 4 px gaps fill exactly the 86 px choice area.
    for (size_t i = 0; i < std::size(choiceRows); ++i)
    {
        if (i > 0)
            choices.removeFromTop(std::min(4, choices.getHeight()));

        auto row = choices.removeFromTop(std::min(26, choices.getHeight()));
        const auto& [caption, group] = choiceRows[i];
        caption->setBounds(row.removeFromLeft(std::min(72, row.getWidth())));
        row.removeFromLeft(std::min(6, row.getWidth()));
        group->setBounds(row);
    }

    take(10);
    placeKnob(area.removeFromRight(std::min(76, area.getWidth())), gridLabel, gridSlider);
    area.removeFromRight(std::min(16, area.getWidth()));

    panelBounds = area;
    // The canvas sits inside the card's border: 4 px from the left, 3 px from the top, 10 px
    // narrower and 8 px shorter.
    auto canvas = juce::Rectangle<int>(panelBounds.getX() + 4, panelBounds.getY() + 3,
                                       std::max(0, panelBounds.getWidth() - 10),
                                       std::max(0, panelBounds.getHeight() - 8));
    const auto canvasBounds = canvas;
    // Header and source row take 22 px each; at 132 px height the detector view gets the remaining
    // 80 px.
    headerBounds = canvas.removeFromTop(std::min(22, canvas.getHeight()));
    layoutDetectionHeader();
    sourceButtons.setBounds(canvas.removeFromTop(std::min(22, canvas.getHeight())));
    detectorView.setBounds(canvas);

    auto picker = DetectorFilterView::midiPickerArea(detectorView.getBounds());
    noteLabel.setBounds(picker.removeFromLeft(std::min(40, picker.getWidth())));
    picker.removeFromLeft(std::min(6, picker.getWidth()));
    noteBox.setBounds(picker);

    scrim.setBounds(canvasBounds);
}

void BandControlRow::layoutDetectionHeader()
{
    // updateTriggerEnablement can call this before the first resized; until then there are no
    // bounds to split.
    if (headerBounds.isEmpty())
        return;

    auto header = headerBounds;

    // From the right: split row 112 px when shown, an 8 px gap, the 16 px lamp cell, then 4 px
    // before the label.
    if (splitButtons.isVisible())
        splitButtons.setBounds(header.removeFromRight(std::min(112, header.getWidth())));

    header.removeFromRight(std::min(8, header.getWidth()));
    const auto lampBox = header.removeFromRight(std::min(16, header.getWidth()));
    triggerLed.setBounds(lampBox.withSizeKeepingCentre(12, 12));
    header.removeFromRight(std::min(4, header.getWidth()));

    // With a 322 px header and the split row shown, 182 px remain and the label gets 178 px after
    // its 4 px indent; widths under 5 px give a zero-width label rather than a negative one.
    const int remaining = header.getRight() - headerBounds.getX();
    detectionLabel.setBounds(headerBounds.getX() + 4, headerBounds.getY(), remaining < 5 ? 0 : remaining - 4,
                             headerBounds.getHeight());
}

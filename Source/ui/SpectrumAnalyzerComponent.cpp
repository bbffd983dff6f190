/*
 * Draws the analyser strip and turns mouse and key input into writes of the four band-split
 * parameters. A 30 Hz timer drains the shared ring buffer into a SpectrumFrame, whose levels paint
 * mirrors around the centre line. Everything else is read back from the parameter state on each
 * paint or event through currentSplit, which converts the two crossover frequencies to x positions
 * with freqToX. Mouse handlers find the crossover line or band under the pointer from that split,
 * and a press on a line records it in dragTarget until mouseUp. Without a parameter state only the
 * spectrum and the centre line are drawn.
 */
#include "SpectrumAnalyzerComponent.h"

#include "ShaperTheme.h"
#include "TeskShaperLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace
{
using LF = TeskShaperLookAndFeel;

// Used when no sample rate provider is set, giving a Nyquist frequency of 24 kHz.
constexpr double kDefaultSampleRate = 48000.0;
constexpr float kLowestFrequency = 20.0f;
// Used when the provider returns zero or a negative rate.
constexpr float kFallbackNyquist = 24000.0f;

// Crossovers stay below the top of the axis, where the filters still behave.
constexpr float kCrossoverCeiling = 0.98f;

// The two crossovers never meet: the pushed one keeps this distance.
constexpr float kCrossoverGap = 1.0f;

// Pixels on either side of a crossover line within which a press grabs the line instead of
// selecting a band.
constexpr float kLineGrabDistance = 6.0f;
// The narrowest region, in pixels, that still shows a close box.
constexpr float kCloseBoxMinRegion = 24.0f;

// Built once, so parameter lookups and writes reuse the same strings.
const juce::String lowActiveId{ParameterIDs::bandLowActive};
const juce::String highActiveId{ParameterIDs::bandHighActive};
const juce::String crossoverLowId{ParameterIDs::crossoverLow};
const juce::String crossoverHighId{ParameterIDs::crossoverHigh};

juce::Font labelFont()
{
    return LF::font(9.0f, true);
}

// The digit shown in a badge's key hint: the band's enumerator value plus one.
int numberKey(Band band)
{
    return (int)band + 1;
}

// Mid is returned after the switch, so any value not matched by the two outer cases also gets "M".
const char* bandLetter(Band band)
{
    switch (band)
    {
        case Band::Low:
            return "L";
        case Band::High:
            return "H";
        case Band::Mid:
            break;
    }

    return "M";
}
} // namespace

SpectrumAnalyzerComponent::SpectrumAnalyzerComponent(juce::AbstractFifo& queue, const float* samples,
                                                     int size, juce::Colour accentColour)
    : fifo(queue), buffer(samples), bufferSize(size), accent(accentColour), background(LF::kCanvasBg)
{
    // Reads index buffer by the fifo's positions, so the storage must hold at least the fifo's
    // total size.
    jassert(fifo.getTotalSize() <= bufferSize);
    setWantsKeyboardFocus(true);
    // Keyboard focus lets Delete and Backspace reach keyPressed.
    startTimerHz(30);
}

SpectrumAnalyzerComponent::~SpectrumAnalyzerComponent()
{
    // Stops the timer first, so no tick runs while members are torn down.
    stopTimer();
}

void SpectrumAnalyzerComponent::setParameterState(juce::AudioProcessorValueTreeState* state)
{
    // Only stored; every later read and write goes through it, so it must outlive this component
    // or be reset to null.
    apvts = state;
    repaint();
}

void SpectrumAnalyzerComponent::setSampleRateProvider(std::function<double()> provider)
{
    sampleRateProvider = std::move(provider);
    repaint();
}

void SpectrumAnalyzerComponent::setAccent(juce::Colour colour)
{
    accent = colour;
    repaint();
}

void SpectrumAnalyzerComponent::setBackground(juce::Colour colour)
{
    background = colour;
    repaint();
}

void SpectrumAnalyzerComponent::setSelectedBand(Band band)
{
    selectedBand = band;
    repaint();
}

void SpectrumAnalyzerComponent::removeBand(Band band)
{
    if (apvts == nullptr || band == Band::Mid)
        return;

    // Only the active flag is cleared; the crossover parameter keeps its value.
    setBoolParam(band == Band::Low ? lowActiveId : highActiveId, false);

    // The selection falls back to Mid, which cannot be removed, and the owner is told so its
    // selection follows.
    if (selectedBand == band)
    {
        selectedBand = Band::Mid;

        if (onBandSelected)
            onBandSelected(Band::Mid);
    }

    repaint();
}

void SpectrumAnalyzerComponent::selectAndNotify(Band band)
{
    selectedBand = band;

    if (onBandSelected)
        onBandSelected(band);

    repaint();
}

juce::Rectangle<float> SpectrumAnalyzerComponent::bandCloseRect(Band band) const
{
    if (apvts == nullptr || band == Band::Mid)
        return {};

    // The parameters are read afresh on each call, so the box tracks the current crossovers.
    const auto split = currentSplit();

    if (!(band == Band::Low ? split.lowOn : split.highOn))
        return {};

    const auto region = regionOf(band, split);

    if (region.getLength() < kCloseBoxMinRegion)
        return {};

    // A 9 px square 2 px from the top, ending 3 px before the region's right edge; for High that
    // edge is the strip's width.
    return {region.getEnd() - 12.0f, 2.0f, 9.0f, 9.0f};
}

float SpectrumAnalyzerComponent::nyquist() const
{
    // Asked on every call, so a changed rate moves the axis at the next paint.
    const double rate = sampleRateProvider ? sampleRateProvider() : kDefaultSampleRate;
    return rate > 0.0 ? (float)(rate / 2.0) : kFallbackNyquist;
}

float SpectrumAnalyzerComponent::freqToX(float frequency) const
{
    // top is at least 40 Hz, so the log span below never reaches zero or goes negative.
    const float top = std::max(nyquist(), 2.0f * kLowestFrequency);
    const float clamped = frequency < kLowestFrequency ? kLowestFrequency : std::min(top, frequency);
    // Log position between 20 Hz and top, scaled to the width. At 48 kHz, 1 kHz gives
    // ln(50)/ln(1200) ≈ 0.552, so x ≈ 331 on a 600 px strip; frequencies below 20 Hz map to 0 and
    // those above Nyquist to the width.
    return std::log(clamped / kLowestFrequency) / std::log(top / kLowestFrequency) * (float)getWidth();
}

float SpectrumAnalyzerComponent::xToFreq(float x) const
{
    const float top = std::max(nyquist(), 2.0f * kLowestFrequency);
    // The inverse of freqToX. The width counts as at least 1, so an unsized component does not
    // divide by zero, and x outside the strip is clamped to the axis ends.
    const float t = std::clamp(x / (float)std::max(getWidth(), 1), 0.0f, 1.0f);
    return kLowestFrequency * std::pow(top / kLowestFrequency, t);
}

juce::String SpectrumAnalyzerComponent::frequencyText(float frequency)
{
    if (frequency < 1000.0f)
        return juce::String(std::lround(frequency)) + " Hz";

    // Two decimals below 10 kHz and one above, then trailing zeros and a bare point are trimmed:
    // 2500 gives "2.50" and then "2.5 kHz"; 12000 gives "12.0", then "12." and "12 kHz".
    auto text = juce::String(frequency / 1000.0f, frequency >= 10000.0f ? 1 : 2);
    text = text.trimCharactersAtEnd("0");
    if (text.endsWithChar('.'))
        text = text.dropLastCharacters(1);

    return text + " kHz";
}

void SpectrumAnalyzerComponent::timerCallback()
{
    // Everything ready is taken in one read, so a late tick catches up instead of falling behind.
    const int ready = fifo.getNumReady();

    if (ready <= 0)
        return;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // The ready span may wrap past the end of the ring, so it comes as two segments; the second is
    // empty when it does not wrap.
    fifo.prepareToRead(ready, start1, size1, start2, size2);

    const double sampleRate = sampleRateProvider ? sampleRateProvider() : kDefaultSampleRate;
    const bool analysedFirst = frame.collect(buffer + start1, size1, sampleRate);
    const bool analysedSecond = frame.collect(buffer + start2, size2, sampleRate);
    // Released only after both segments are copied into the frame, so the writer cannot reuse them
    // mid-read.
    fifo.finishedRead(size1 + size2);

    // No repaint when the samples only partly filled a 1024-sample block.
    if (analysedFirst || analysedSecond)
        repaint();
}

bool SpectrumAnalyzerComponent::readBool(const juce::String& id) const
{
    if (apvts == nullptr)
        return false;

    const auto* value = apvts->getRawParameterValue(id);
    // A boolean parameter's raw value is 0 or 1; an unknown ID reads as false.
    return value != nullptr && value->load() >= 0.5f;
}

float SpectrumAnalyzerComponent::readFloat(const juce::String& id) const
{
    if (apvts == nullptr)
        return 0.0f;

    const auto* value = apvts->getRawParameterValue(id);
    // An unknown ID reads as 0.
    return value != nullptr ? value->load() : 0.0f;
}

void SpectrumAnalyzerComponent::setBoolParam(const juce::String& id, bool value)
{
    if (apvts == nullptr)
        return;

    if (auto* parameter = apvts->getParameter(id))
        parameter->setValueNotifyingHost(value ? 1.0f : 0.0f);
}

void SpectrumAnalyzerComponent::setFloatParam(const juce::String& id, float value)
{
    if (apvts == nullptr)
        return;

    if (auto* parameter = apvts->getParameter(id))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

bool SpectrumAnalyzerComponent::bandEnabled(Band band) const
{
    // Without a state every band counts as enabled, so nothing is drawn greyed.
    if (apvts == nullptr)
        return true;

    return readBool(ParameterIDs::forBand(ParameterIDs::shaperEnabled, band));
}

juce::Colour SpectrumAnalyzerComponent::selectedInk() const
{
    // A disabled selected band keeps the accent's hue at low saturation, so its tint reads as
    // inactive.
    return bandEnabled(selectedBand) ? accent : accent.withSaturation(0.12f);
}

SpectrumAnalyzerComponent::Split SpectrumAnalyzerComponent::currentSplit() const
{
    // The x positions come from the stored crossovers even when a band is off; callers check lowOn
    // and highOn before using them.
    return {readBool(lowActiveId), readBool(highActiveId), freqToX(readFloat(crossoverLowId)),
            freqToX(readFloat(crossoverHighId))};
}

juce::Range<float> SpectrumAnalyzerComponent::regionOf(Band band, const Split& split) const
{
    const auto width = (float)getWidth();
    const auto limit = [width](float x) { return std::clamp(x, 0.0f, width); };

    switch (band)
    {
        case Band::Low:
            // The Low and High regions ignore their own on flags; callers check those flags first.
            return {limit(0.0f), limit(split.xLow)};
        case Band::High:
            return {limit(split.xHigh), limit(width)};
        case Band::Mid:
            break;
    }

    // Mid runs between the active crossovers and reaches an edge on any side whose outer band is
    // off; with both off it spans the whole width.
    return {limit(split.lowOn ? split.xLow : 0.0f), limit(split.highOn ? split.xHigh : width)};
}

Band SpectrumAnalyzerComponent::bandAt(float x, const Split& split) const
{
    // The comparisons are strict, so a point exactly on a line belongs to Mid.
    if (split.lowOn && x < split.xLow)
        return Band::Low;

    if (split.highOn && x > split.xHigh)
        return Band::High;

    return Band::Mid;
}

SpectrumAnalyzerComponent::Target SpectrumAnalyzerComponent::lineNear(float x, const Split& split) const
{
    // The low line wins when both are within reach.
    if (split.lowOn && std::abs(x - split.xLow) <= kLineGrabDistance)
        return lowCrossover;

    if (split.highOn && std::abs(x - split.xHigh) <= kLineGrabDistance)
        return highCrossover;

    return none;
}

void SpectrumAnalyzerComponent::resized() {}

void SpectrumAnalyzerComponent::mouseMove(const juce::MouseEvent& event)
{
    if (apvts == nullptr)
        return;

    const auto target = lineNear(event.position.x, currentSplit());
    setMouseCursor(target != none ? juce::MouseCursor::LeftRightResizeCursor
                                  : juce::MouseCursor::PointingHandCursor);

    // Repaints only when the hovered line changes, not on every move.
    if (target != hoverTarget)
    {
        hoverTarget = target;
        repaint();
    }
}

void SpectrumAnalyzerComponent::mouseExit(const juce::MouseEvent&)
{
    if (hoverTarget == none)
        return;

    hoverTarget = none;
    repaint();
}

void SpectrumAnalyzerComponent::mouseDown(const juce::MouseEvent& event)
{
    if (apvts == nullptr)
        return;

    // Focus is taken so that a following Delete or Backspace removes the band just selected.
    grabKeyboardFocus();

    const auto position = event.position;

    // Close boxes are tested first, so a press on one removes the band instead of selecting it or
    // grabbing a line.
    if (bandCloseRect(Band::Low).contains(position))
    {
        removeBand(Band::Low);
        return;
    }

    if (bandCloseRect(Band::High).contains(position))
    {
        removeBand(Band::High);
        return;
    }

    const auto split = currentSplit();

    // A popup-menu click removes the outer band under the pointer and never selects or drags;
    // inside Mid it does nothing.
    if (event.mods.isPopupMenu())
    {
        if (split.lowOn && position.x < split.xLow)
            removeBand(Band::Low);
        else if (split.highOn && position.x > split.xHigh)
            removeBand(Band::High);

        return;
    }

    // A press near a line starts a drag and leaves the selection unchanged; elsewhere the band
    // under the pointer is selected.
    dragTarget = lineNear(position.x, split);

    if (dragTarget == none)
        selectAndNotify(bandAt(position.x, split));
}

void SpectrumAnalyzerComponent::mouseDrag(const juce::MouseEvent& event)
{
    if (apvts == nullptr || dragTarget == none)
        return;

    // The frequency stays between 20 Hz and 98% of Nyquist, which is 23520 Hz at 48 kHz.
    const float ceiling = kCrossoverCeiling * nyquist();
    const float pointed = xToFreq(event.position.x);
    const float frequency = pointed < kLowestFrequency ? kLowestFrequency : std::min(pointed, ceiling);

    // The dragged crossover is written first, then the other is pushed to stay 1 Hz away, whether
    // or not its band is on. For example, dragging low to 5000 Hz while high sits at 5000.5 Hz
    // moves high to 5001 Hz, capped at the ceiling.
    if (dragTarget == lowCrossover)
    {
        setFloatParam(crossoverLowId, frequency);

        if (readFloat(crossoverHighId) - kCrossoverGap < frequency)
            setFloatParam(crossoverHighId, std::min(frequency + kCrossoverGap, ceiling));
    }
    else
    {
        setFloatParam(crossoverHighId, frequency);

        // The mirror case: the low crossover is pushed down, never below 20 Hz.
        if (readFloat(crossoverLowId) + kCrossoverGap > frequency)
            setFloatParam(crossoverLowId, std::max(frequency - kCrossoverGap, kLowestFrequency));
    }

    repaint();
}

void SpectrumAnalyzerComponent::mouseUp(const juce::MouseEvent&)
{
    // Ends any drag, so mouseDrag does nothing until a press grabs a line again.
    dragTarget = none;
    repaint();
}

void SpectrumAnalyzerComponent::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (apvts == nullptr)
        return;

    const auto split = currentSplit();
    const float x = event.position.x;

    // With both outer bands on there is nothing to bring back, so a double-click only selects.
    if (split.lowOn && split.highOn)
    {
        selectAndNotify(bandAt(x, split));
        return;
    }

    // The clicked position becomes the revived band's crossover, clamped to the same range a drag
    // allows.
    const float frequency = std::clamp(xToFreq(x), kLowestFrequency, kCrossoverCeiling * nyquist());

    if (split.lowOn)
        bringBandBack(Band::High, frequency);
    else if (split.highOn)
        bringBandBack(Band::Low, frequency);
    else
        bringBandBack(x < (float)getWidth() / 2.0f ? Band::Low : Band::High, frequency);
}

void SpectrumAnalyzerComponent::bringBandBack(Band band, float frequency)
{
    // With the other outer band on, its crossover makes room first; with neither on there
    // is nothing to keep apart.
    const bool otherOn = readBool(band == Band::Low ? highActiveId : lowActiveId);

    // The neighbour is pushed before the revived crossover and its flag are written, so the split
    // is already ordered when the band reappears. For example, reviving High at 300 Hz with low at
    // 500 Hz moves low to 299 Hz.
    if (band == Band::High)
    {
        if (otherOn && readFloat(crossoverLowId) + kCrossoverGap >= frequency)
            setFloatParam(crossoverLowId, std::max(frequency - kCrossoverGap, kLowestFrequency));

        setFloatParam(crossoverHighId, frequency);
        setBoolParam(highActiveId, true);
    }
    else
    {
        // For example, reviving Low at 8 kHz with high at 6 kHz moves high to 8001 Hz, capped at
        // 98% of Nyquist.
        if (otherOn && readFloat(crossoverHighId) - kCrossoverGap <= frequency)
            setFloatParam(crossoverHighId,
                          std::min(frequency + kCrossoverGap, kCrossoverCeiling * nyquist()));

        setFloatParam(crossoverLowId, frequency);
        setBoolParam(lowActiveId, true);
    }

    selectAndNotify(band);
}

bool SpectrumAnalyzerComponent::keyPressed(const juce::KeyPress& key)
{
    // Returning false passes the key on to other listeners.
    if (apvts == nullptr)
        return false;

    const bool removal =
        key.isKeyCode(juce::KeyPress::deleteKey) || key.isKeyCode(juce::KeyPress::backspaceKey);

    // Only an unmodified Delete or Backspace with an outer band selected is consumed.
    if (!removal || key.getModifiers().isAnyModifierKeyDown() || selectedBand == Band::Mid)
        return false;

    removeBand(selectedBand);
    return true;
}

void SpectrumAnalyzerComponent::paint(juce::Graphics& g)
{
    const auto width = (float)getWidth();
    const auto height = (float)getHeight();

    // The centre line is drawn first, so the spectrum outline lies over it.
    g.setColour(accent.withAlpha(0.15f));
    g.drawHorizontalLine(juce::roundToInt(height / 2.0f), 0.0f, width);

    paintSpectrum(g);

    if (apvts == nullptr)
        return;

    // One split is read per paint and shared by every layer, so they all agree. The layers go
    // tint, lines, labels boxed over the lines, then badges and close boxes on top.
    const auto split = currentSplit();
    paintSelection(g, split);
    paintCrossovers(g, split);
    paintLabels(g, split);
    paintBadges(g, split);
    paintCloseBoxes(g);
}

void SpectrumAnalyzerComponent::paintSpectrum(juce::Graphics& g) const
{
    const auto width = (float)getWidth();
    const float centre = (float)getHeight() / 2.0f;

    juce::Path outline;

    // Two passes draw the same levels above and below the centre. Each starts its own subpath at k
    // == 0, so the two halves are not joined, and a level of 1 reaches the top or bottom edge.
    for (const float side : {-1.0f, 1.0f})
    {
        for (int k = 0; k < kNumPoints; ++k)
        {
            // Points are spread evenly in x; the frame's levels are already log-spaced from 20 Hz
            // to Nyquist, which matches freqToX's axis.
            const juce::Point<float> at{(float)k / (float)(kNumPoints - 1) * width,
                                        centre + side * getLevels()[(size_t)k] * centre};

            if (k == 0)
                outline.startNewSubPath(at);
            else
                outline.lineTo(at);
        }
    }

    g.setColour(shaper::theme::ensureContrast(accent, background, 3.0f));
    g.strokePath(outline,
                 juce::PathStrokeType(1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void SpectrumAnalyzerComponent::paintSelection(juce::Graphics& g, const Split& split) const
{
    const auto region = regionOf(selectedBand, split);

    // Nothing is drawn for an empty region, such as Low with its crossover at 20 Hz.
    if (region.getLength() <= 0.0f)
        return;

    const auto height = (float)getHeight();
    const auto colour = selectedInk();

    // Fades from clear at the top to 20% at the bottom, and a 4 px bar along the bottom marks the
    // selection.
    g.setGradientFill(juce::ColourGradient(colour.withAlpha(0.0f), 0.0f, 0.0f, colour.withAlpha(0.2f), 0.0f,
                                           height, false));
    g.fillRect(juce::Rectangle<float>(region.getStart(), 0.0f, region.getLength(), height));

    g.setColour(colour.withAlpha(0.9f));
    g.fillRect(juce::Rectangle<float>(region.getStart(), height - 4.0f, region.getLength(), 4.0f));
}

void SpectrumAnalyzerComponent::paintCrossovers(juce::Graphics& g, const Split& split) const
{
    const auto ink = shaper::theme::ensureContrast(accent, background, 3.0f);
    const auto height = (float)getHeight();

    const auto line = [&](float x, Target target)
    {
        // A hovered or dragged line is drawn at 1.6 px and opaque instead of 1 px at 80%.
        const bool active = hoverTarget == target || dragTarget == target;
        const float thickness = active ? 1.6f : 1.0f;
        g.setColour(ink.withAlpha(active ? 1.0f : 0.8f));
        g.fillRect(juce::Rectangle<float>(x - thickness / 2.0f, 0.0f, thickness, height));
    };

    if (split.lowOn)
        line(split.xLow, lowCrossover);

    if (split.highOn)
        line(split.xHigh, highCrossover);
}

void SpectrumAnalyzerComponent::paintLabels(juce::Graphics& g, const Split& split) const
{
    if (!split.lowOn && !split.highOn)
        return;

    const auto width = (float)getWidth();
    const float top = ((float)getHeight() - 11.0f) / 2.0f;

    // Sized from the character count, so the boxes do not depend on the installed face.
    const auto boxFor = [top](const juce::String& text, float centre)
    {
        // 5.5 px per character plus 6: "2.5 kHz" has 7 characters, so its box is 44.5 px wide.
        const float boxWidth = (float)text.length() * 5.5f + 6.0f;
        return juce::Rectangle<float>(centre - boxWidth / 2.0f, top, boxWidth, 11.0f);
    };

    const auto lowText = frequencyText(readFloat(crossoverLowId));
    const auto highText = frequencyText(readFloat(crossoverHighId));
    auto lowBox = boxFor(lowText, split.xLow);
    auto highBox = boxFor(highText, split.xHigh);

    // Overlapping labels are moved apart around the midpoint between the two lines, with a 3 px
    // gap between the boxes.
    if (split.lowOn && split.highOn && lowBox.getRight() > highBox.getX())
    {
        const float middle = (split.xLow + split.xHigh) / 2.0f;
        lowBox.setX(middle - 1.5f - lowBox.getWidth());
        highBox.setX(middle + 1.5f);
    }

    const auto ink = shaper::theme::ensureContrast(accent, background, 4.5f);
    g.setFont(labelFont());

    const auto draw = [&](juce::Rectangle<float> box, const juce::String& text)
    {
        // Each box is kept inside the strip; a box wider than the strip is pinned at 0.
        box.setX(std::clamp(box.getX(), 0.0f, std::max(0.0f, width - box.getWidth())));
        // Filling the box with the background hides the crossover line behind the text.
        g.setColour(background);
        g.fillRect(box);
        g.setColour(ink);
        g.drawText(text, box, juce::Justification::centred, false);
    };

    if (split.lowOn)
        draw(lowBox, lowText);

    if (split.highOn)
        draw(highBox, highText);
}

juce::String SpectrumAnalyzerComponent::badgeText(Band band, bool enabled, float freeWidth)
{
    // Below 14 px not even the letter is drawn.
    if (freeWidth < 14.0f)
        return {};

    const auto key = " [" + juce::String(numberKey(band)) + "]";
    juce::String text = bandLetter(band);

    // An enabled band needs 32 px for its key hint. A disabled band gives up the key before OFF:
    // at 40 px a disabled badge reads "L OFF", and from 56 px it shows the letter, the key and
    // OFF.
    if (enabled)
        return freeWidth >= 32.0f ? text + key : text;

    if (freeWidth >= 56.0f)
        return text + key + " OFF";

    return freeWidth >= 32.0f ? text + " OFF" : text;
}

void SpectrumAnalyzerComponent::paintBadges(juce::Graphics& g, const Split& split) const
{
    g.setFont(labelFont());

    const auto badge = [&](Band band)
    {
        const auto region = regionOf(band, split);
        // Leaves a 3 px margin on each side of the region.
        const float freeWidth = region.getLength() - 6.0f;
        const bool enabled = bandEnabled(band);
        const auto text = badgeText(band, enabled, freeWidth);

        if (text.isEmpty())
            return;

        // A selected enabled band uses the full accent, other enabled bands are blended 35% toward
        // the background, and disabled bands use the muted text colour.
        const auto base = enabled ? accent.interpolatedWith(background, band == selectedBand ? 0.0f : 0.35f)
                                  : LF::kTextMuted;
        g.setColour(shaper::theme::ensureContrast(base, background, 4.5f));
        g.drawText(text, juce::Rectangle<float>(region.getStart() + 3.0f, 1.0f, freeWidth, 10.0f),
                   juce::Justification::centredLeft, false);
    };

    if (split.lowOn)
        badge(Band::Low);

    // Mid always gets a badge; the outer bands get one only when on.
    badge(Band::Mid);

    if (split.highOn)
        badge(Band::High);
}

void SpectrumAnalyzerComponent::paintCloseBoxes(juce::Graphics& g) const
{
    g.setColour(shaper::theme::ensureContrast(accent.interpolatedWith(background, 0.15f), background, 3.0f));

    for (const auto band : {Band::Low, Band::High})
    {
        const auto box = bandCloseRect(band);

        if (box.isEmpty())
            continue;

        // The cross is drawn 1.5 px inside the box.
        const auto cross = box.reduced(1.5f);
        g.drawLine({cross.getTopLeft(), cross.getBottomRight()}, 1.4f);
        g.drawLine({cross.getBottomLeft(), cross.getTopRight()}, 1.4f);
    }
}

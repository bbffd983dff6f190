/*
 * Shows and edits one band's detector input. For audio routes it draws a spectrum of the routed
 * signal with the band's pass band and a sensitivity meter in a right-hand gutter; for a MIDI
 * route it draws a keyboard for picking the trigger note. setBand binds the band's parameters, but
 * waits while a drag is open. tick advances the spectrum frames, reads note activity and trigger
 * snapshots from the engine, and repaints. Drags write frequency, size or sensitivity inside host
 * gestures tracked in gestureParams. Route parameters are read again at every use.
 */
#include "DetectorFilterView.h"

#include "Edition.h"
#include "PluginProcessor.h"
#include "ShaperTheme.h"
#include "TeskShaperLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace
{
using LF = TeskShaperLookAndFeel;
using shaper::theme::ensureContrast;

constexpr float kSqrt2 = 1.41421356f;

// The meter runs from +40 dB at its top to -26 dB at its bottom.
constexpr float kMeterTopDb = 40.0f;
constexpr float kMeterRangeDb = 66.0f;

// White-key index within the octave of each pitch class (a black key carries the index of
// the white key to its left), and which pitch classes are black.
constexpr int kWhiteIndex[12]{0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
constexpr bool kIsBlack[12]{false, true, false, true, false, false, true, false, true, false, true, false};
// 128 notes give ten full octaves of seven white keys, plus five white keys among the last eight
// notes, which makes 75 in all.
constexpr int kWhiteKeys = 75;

struct DetectorRoute
{
    int source = 0; // 0 audio input, 1 external sidechain, 2 MIDI
    bool postSplit = false;
};

DetectorRoute readRoute(juce::AudioProcessorValueTreeState& state, Band band)
{
    DetectorRoute route;

    if (auto* source = state.getRawParameterValue(ParameterIDs::forBand(ParameterIDs::scSource, band)))
        route.source = std::clamp((int)std::lroundf(source->load()), 0, 2);

    if (auto* split = state.getRawParameterValue(ParameterIDs::forBand(ParameterIDs::scSplit, band)))
        route.postSplit = std::lroundf(split->load()) > 0;

    return route;
}

float textWidth(const juce::Font& font, const juce::String& text)
{
    // The width is rounded up, so a box sized from it never clips its text.
    return std::ceil(font.getStringWidthFloat(text));
}

juce::String noteName(int note)
{
    return juce::String(shaper::rate::noteName(note));
}

float clamp01(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

/** One tick of a fading mark: `factor` less, and out once below `floor`. */
void fade(float& level, float factor, float floor)
{
    level *= factor;
    // Example: a glow at 1 fading by 0.78 per tick drops below 0.02 after 16 ticks and is then
    // cleared to 0.
    if (level < floor)
        level = 0.0f;
}

float readRaw(const std::atomic<float>* value, float fallback)
{
    // A missing parameter reads as the fallback.
    return value != nullptr ? value->load() : fallback;
}
} // namespace

juce::String DetectorFilterView::freqText(float frequency)
{
    // Below 1 kHz whole hertz are shown, and 999.6 rounds to "1000 Hz"; 1500 gives "1.50 kHz" and
    // 12000 gives "12.0 kHz".
    if (frequency < 1000.0f)
        return juce::String(juce::roundToInt(frequency)) + " Hz";

    return juce::String(frequency / 1000.0f, frequency < 10000.0f ? 2 : 1) + " kHz";
}

DetectorFilterView::MidiNotice DetectorFilterView::midiNoticeFor(bool midiEdition,
                                                                 juce::AudioProcessor::WrapperType wrapper)
{
    // Both Audio Unit wrapper types count.
    const bool audioUnit = wrapper == juce::AudioProcessor::wrapperType_AudioUnit ||
                           wrapper == juce::AudioProcessor::wrapperType_AudioUnitv3;

    // Only a non-MIDI edition running as an Audio Unit gets the warning; every other case gets the
    // routing hint.
    if (audioUnit && !midiEdition)
        return {"THIS AUDIO UNIT CANNOT RECEIVE MIDI",
                "USE TESK SHAPER MIDI IN AN INSTRUMENT SLOT (AUDIO VIA SIDECHAIN), OR THE VST3", true};

    return {"ANY NOTE-ON RESTARTS THIS BAND", "ROUTE A MIDI TRACK TO THIS PLUGIN", false};
}

DetectorFilterView::DetectorFilterView(TeskShaperProcessor& owner) : processor(owner), accent(LF::kAccent)
{
    auto& queues = processor.engine.analysisFifos;

    // The per-band input queues come first, then the per-band sidechain queues from index
    // kNumBands on; the full-range queues sit at their named indices.
    for (size_t b = 0; b < (size_t)kNumBands; ++b)
    {
        bandInputFrames[b].bind(&queues[b]);
        bandSidechainFrames[b].bind(&queues[(size_t)kNumBands + b]);
    }

    inputFrame.bind(&queues[MultibandShaperProcessor::kMainInputFifo]);
    sidechainFrame.bind(&queues[MultibandShaperProcessor::kSidechainFifo]);

    // Binds the mid band's parameters until the owner picks a band.
    setBand(Band::Mid);
}

DetectorFilterView::~DetectorFilterView()
{
    drag = Drag::none;
    // Ends any gesture a drag left open, so no host gesture outlives the view.
    endGesture();
}

void DetectorFilterView::setBand(Band newBand)
{
    // A drag holds its parameter pointers and open gestures, so the switch waits in pendingBand
    // until mouseUp or a double-click applies it.
    if (drag != Drag::none)
    {
        pendingBand = newBand;
        return;
    }

    pendingBand.reset();
    band = newBand;

    const DetectionIDs newIds{ParameterIDs::forBand(ParameterIDs::scFreq, band),
                              ParameterIDs::forBand(ParameterIDs::scSize, band),
                              ParameterIDs::forBand(ParameterIDs::scSensitivity, band),
                              ParameterIDs::forBand(ParameterIDs::scMidiNote, band)};

    // Only a real change of IDs rebinds the parameters and calls discardReady on the frame of the
    // new route; reselecting the same band keeps the spectrum.
    if (newIds != ids)
    {
        ids = newIds;
        auto& state = processor.apvts;
        freqParam = state.getParameter(ids.freq);
        sizeParam = state.getParameter(ids.size);
        sensParam = state.getParameter(ids.sensitivity);
        noteParam = state.getParameter(ids.midiNote);
        freqValue = state.getRawParameterValue(ids.freq);
        sizeValue = state.getRawParameterValue(ids.size);
        sensValue = state.getRawParameterValue(ids.sensitivity);
        noteValue = state.getRawParameterValue(ids.midiNote);

        frameForRoute().discardReady();
    }

    repaint();
}

void DetectorFilterView::setAccent(juce::Colour newAccent, juce::Colour)
{
    accent = newAccent;
    repaint();
}

void DetectorFilterView::applyTheme()
{
    repaint();
}

void DetectorFilterView::tick()
{
    const double sampleRate = processor.getSampleRate();

    for (auto& frame : bandInputFrames)
        frame.advance(sampleRate);
    for (auto& frame : bandSidechainFrames)
        frame.advance(sampleRate);
    inputFrame.advance(sampleRate);
    sidechainFrame.advance(sampleRate);

    // Each word is swapped for 0, so every note-on reported since the last tick is seen exactly
    // once.
    const std::uint64_t activity[2]{processor.engine.noteActivity[0].exchange(0),
                                    processor.engine.noteActivity[1].exchange(0)};

    for (int note = 0; note < 128; ++note)
    {
        auto& level = glow[(size_t)note];

        // Note n is bit n % 64 of word n / 64; for example, note 70 is bit 6 of the second word.
        if ((activity[note >> 6] >> (note & 63)) & 1u)
        {
            level = 1.0f;
            // Notes are scanned upward, so when several arrive in one tick the highest becomes
            // lastNote.
            lastNote = note;
        }
        else
        {
            fade(level, 0.78f, 0.02f);
        }
    }

    const auto trigger = processor.engine.triggers[(size_t)band].snapshot();
    displayThreshold = trigger.threshold;
    detectorActive = trigger.active;

    // A new rearm level resets the marker to full strength; otherwise the marker fades by 0.72 per
    // tick.
    if (trigger.active && trigger.rearmLevel > 0.0f)
    {
        rearmMarker = trigger.rearmLevel;
        rearmAlpha = 1.0f;
    }
    else
    {
        fade(rearmAlpha, 0.72f, 0.02f);
    }

    // This is a peak hold: the shown flux falls by 0.72 per tick unless a larger value arrives,
    // and it is 0 while the detector is inactive.
    displayFlux = trigger.active ? std::max(displayFlux * 0.72f, trigger.flux) : 0.0f;

    // Any change in the suppressed count flashes the flux bar, dimming it by up to 55 %.
    if (trigger.suppressedCount != lastSuppressed)
    {
        lastSuppressed = trigger.suppressedCount;
        flash = 1.0f;
    }
    else
    {
        fade(flash, 0.8f, 0.01f);
    }

    // Hover is cleared when nothing is dragged and the pointer is not over the view, so no stale
    // highlight stays.
    if (drag == Drag::none && !isMouseOverOrDragging(false))
    {
        hover = Drag::none;
        hoverKey = -1;
    }

    repaint();
}

//==============================================================================
// Parameters and routing

float DetectorFilterView::readFreq() const
{
    // Missing parameters read as a 20 Hz low edge, full size and a sensitivity of 0.5.
    return readRaw(freqValue, 20.0f);
}

float DetectorFilterView::readSize() const
{
    return readRaw(sizeValue, 1.0f);
}

float DetectorFilterView::readSens() const
{
    return readRaw(sensValue, 0.5f);
}

int DetectorFilterView::readMidiNote() const
{
    if (noteValue == nullptr)
        return -1;

    // The parameter stores 0 for all notes and note + 1 otherwise: 0 gives -1, and 61 gives note
    // 60.
    return std::clamp((int)std::lroundf(noteValue->load()), 0, 128) - 1;
}

bool DetectorFilterView::midiRoute() const
{
    return readRoute(processor.apvts, band).source == MultibandShaperProcessor::sourceMidi;
}

juce::String DetectorFilterView::sourceLabel() const
{
    const auto route = readRoute(processor.apvts, band);

    if (route.source == MultibandShaperProcessor::sourceMidi)
        return "MIDI";
    if (route.source == MultibandShaperProcessor::sourceExternalSidechain)
        return route.postSplit ? "SIDECHAIN (THIS BAND ONLY)" : "SIDECHAIN";
    return route.postSplit ? "AUDIO (THIS BAND ONLY)" : "AUDIO";
}

const SpectrumFrame& DetectorFilterView::activeFrame() const
{
    // Const callers get the same route choice as frameForRoute.
    return const_cast<DetectorFilterView*>(this)->frameForRoute();
}

SpectrumFrame& DetectorFilterView::frameForRoute()
{
    const auto route = readRoute(processor.apvts, band);
    const auto index = (size_t)band;

    // Post-split routes show the band's own queue; other routes show the full-range queue.
    if (route.source == MultibandShaperProcessor::sourceExternalSidechain)
        return route.postSplit ? bandSidechainFrames[index] : sidechainFrame;

    // MIDI shows no spectrum; its frame is the audio input's, as that is what it falls back to.
    return route.postSplit ? bandInputFrames[index] : inputFrame;
}

//==============================================================================
// Geometry

juce::Rectangle<int> DetectorFilterView::gutterArea() const
{
    // The gutter is the right-most 45 px, or the whole width when the view is narrower.
    const int width = std::min(45, getWidth());
    return {getWidth() - width, 0, width, getHeight()};
}

juce::Rectangle<int> DetectorFilterView::plotArea() const
{
    // 46 px are taken off the right: 45 for the gutter and 1 for the dividing line drawn at its
    // left.
    return {0, 0, std::max(getWidth(), 46) - 46, getHeight()};
}

float DetectorFilterView::nyquist() const
{
    const double sampleRate = processor.getSampleRate();
    // Until a sample rate is known, the axis runs to 24 kHz.
    return sampleRate > 0.0 ? (float)(sampleRate / 2.0) : 24000.0f;
}

float DetectorFilterView::freqToX(float frequency) const
{
    const auto plot = plotArea().toFloat();

    // Anything below 20 Hz maps to the plot's left edge.
    if (frequency < 20.0f)
        return plot.getX();

    const float top = std::max(nyquist(), 40.0f);
    // The axis is a log scale from 20 Hz to Nyquist: at 48 kHz, 1 kHz sits log(50) / log(1200) of
    // the way across, about 55 %. The top of at least 40 Hz keeps the divisor above 0.
    return plot.getX() + plot.getWidth() * std::log(std::min(frequency, top) / 20.0f) / std::log(top / 20.0f);
}

float DetectorFilterView::xToFreq(float x) const
{
    const auto plot = plotArea().toFloat();
    const float top = std::max(nyquist(), 40.0f);
    // This inverts freqToX with the position clamped to the plot, so the result stays between 20
    // Hz and the top of the axis.
    const float t = clamp01((x - plot.getX()) / std::max(plot.getWidth(), 1.0f));
    return 20.0f * std::pow(top / 20.0f, t);
}

DetectorFilterView::PassBand DetectorFilterView::passBand() const
{
    const double rate = processor.getSampleRate();
    // The top edge stays at or below 99 % of Nyquist and at most 20 kHz; at 48 kHz that limit is
    // 20 kHz.
    const float ceiling = std::min(0.99f * 0.5f * (float)(rate > 0.0 ? rate : 48000.0), 20000.0f);

    float lo = readFreq();
    if (!std::isfinite(lo))
        lo = 20.0f;
    // The low edge leaves room under the ceiling for the narrowest band, half an octave: at 48 kHz
    // it stops at about 14142 Hz.
    lo = lo < 20.0f ? 20.0f : std::min(lo, ceiling / kSqrt2);

    float size = readSize();
    if (!std::isfinite(size))
        size = 1.0f;

    // Size spans half an octave to ten octaves: a 100 Hz low edge with size 0.5 gives 100 *
    // 2^5.25, about 3805 Hz.
    float hi = lo * std::pow(2.0f, clamp01(size) * 9.5f + 0.5f);
    // The band is never narrower than half an octave and never reaches above the ceiling.
    hi = hi < lo * kSqrt2 ? lo * kSqrt2 : std::min(hi, ceiling);
    return {lo, hi};
}

DetectorFilterView::Drag DetectorFilterView::hitTest(juce::Point<int> point) const
{
    // The MIDI panel has no draggable targets.
    if (midiRoute())
        return Drag::none;

    if (gutterArea().contains(point))
        return Drag::sensitivity;

    if (!plotArea().contains(point))
        return Drag::none;

    const auto edges = passBand();
    const float x = (float)point.x;
    const float xLo = freqToX(edges.lo);
    const float xHi = freqToX(edges.hi);

    // Edges catch within 6 px; when both edges are that close, the low edge wins.
    if (std::abs(x - xLo) <= 6.0f)
        return Drag::lowEdge;
    if (std::abs(x - xHi) <= 6.0f)
        return Drag::highEdge;
    // A press strictly between the edges grabs the whole band.
    if (x > xLo && x < xHi)
        return Drag::passBand;
    return Drag::none;
}

juce::Rectangle<int> DetectorFilterView::midiPickerArea(juce::Rectangle<int> bounds)
{
    const auto strip = bounds.withHeight(std::min(30, bounds.getHeight()));
    const auto afterMargin = strip.withTrimmedLeft(std::min(8, strip.getWidth()));
    const int width = std::min(156, afterMargin.getWidth());
    // The box is always 156 x 24 and vertically centred in the 30 px strip; when less than 156 px
    // remain, it shifts left by half the shortfall.
    return {afterMargin.getX() + (width - 156) / 2, strip.getY() + (strip.getHeight() - 24) / 2, 156, 24};
}

juce::Rectangle<int> DetectorFilterView::keyboardArea() const
{
    // The keyboard leaves 8 px margins at the sides, 32 px on top for the caption strip and 15 px
    // below for the octave labels.
    return {8, 32, std::max(0, getWidth() - 16), std::max(0, getHeight() - 47)};
}

juce::Rectangle<float> DetectorFilterView::keyRect(int note, juce::Rectangle<int> keyboard) const
{
    const auto k = keyboard.toFloat();
    const float keyWidth = k.getWidth() / (float)kWhiteKeys;
    const int pitch = note % 12;
    // Example: note 61 has pitch class 1 and white index 7 * 5 + 0 = 35, so its black key is
    // centred on the line after white key 35.
    const int whiteIndex = 7 * (note / 12) + kWhiteIndex[pitch];

    if (!kIsBlack[pitch])
        return {k.getX() + (float)whiteIndex * keyWidth, k.getY(), keyWidth, k.getHeight()};

    // Centred on the line after its white key, 60 % as wide and as tall.
    return {k.getX() + (float)(whiteIndex + 1) * keyWidth - 0.3f * keyWidth, k.getY(), 0.6f * keyWidth,
            0.6f * k.getHeight()};
}

int DetectorFilterView::keyAt(juce::Point<int> point) const
{
    const auto keyboard = keyboardArea();

    if (!keyboard.contains(point))
        return -1;

    const auto p = point.toFloat();

    // Black keys lie over white ones, so they are tested first.
    for (const bool black : {true, false})
        for (int note = 0; note < 128; ++note)
            if (kIsBlack[note % 12] == black && keyRect(note, keyboard).contains(p))
                return note;

    return -1;
}

//==============================================================================
// Mouse

void DetectorFilterView::mouseMove(const juce::MouseEvent& event)
{
    if (midiRoute())
    {
        hoverKeyAt(event.getPosition());
        return;
    }

    const auto target = hitTest(event.getPosition());

    // The cursor changes and the view repaints only when the target changes.
    if (target == hover)
        return;

    hover = target;

    switch (target)
    {
        case Drag::lowEdge:
        case Drag::highEdge:
            setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
            break;
        case Drag::passBand:
            setMouseCursor(juce::MouseCursor::DraggingHandCursor);
            break;
        case Drag::sensitivity:
            setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
            break;
        case Drag::none:
            setMouseCursor(juce::MouseCursor::NormalCursor);
            break;
    }

    repaint();
}

void DetectorFilterView::hoverKeyAt(juce::Point<int> point)
{
    const int key = keyAt(point);

    if (key == hoverKey)
        return;

    hoverKey = key;
    setMouseCursor(key >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void DetectorFilterView::mouseExit(const juce::MouseEvent&)
{
    if (drag != Drag::none)
        return;

    hover = Drag::none;
    hoverKey = -1;
    repaint();
}

void DetectorFilterView::mouseDown(const juce::MouseEvent& event)
{
    if (midiRoute())
    {
        // In MIDI mode a press picks a note and opens no drag.
        pickNote(event);
        return;
    }

    drag = hitTest(event.getPosition());

    if (drag == Drag::none)
        return;

    // The gesture opens before any write, so the first drag step already falls inside it.
    beginGesture(drag);
    const auto edges = passBand();

    switch (drag)
    {
        case Drag::lowEdge:
        case Drag::passBand:
            // Keeping the offset from the grabbed edge stops the band from jumping to the pointer.
            grabOffset = event.position.x - freqToX(edges.lo);
            break;
        case Drag::highEdge:
            grabOffset = event.position.x - freqToX(edges.hi);
            break;
        case Drag::sensitivity:
            grabOffset = 0.0f;
            mouseDrag(event); // the mark jumps to the pointer
            break;
        case Drag::none:
            break;
    }
}

void DetectorFilterView::pickNote(const juce::MouseEvent& event)
{
    const int key = keyAt(event.getPosition());

    // The second press of a double click must not undo the first.
    if (key < 0 || event.getNumberOfClicks() > 1 || noteParam == nullptr)
        return;

    // Clicking the selected key stores 0, which returns to all notes; any other key stores its
    // number + 1.
    const int value = key == readMidiNote() ? 0 : key + 1;
    // Begin, set and end together make the pick a single host gesture.
    noteParam->beginChangeGesture();
    noteParam->setValueNotifyingHost(noteParam->convertTo0to1((float)value));
    noteParam->endChangeGesture();
    repaint();
}

void DetectorFilterView::mouseDrag(const juce::MouseEvent& event)
{
    if (drag == Drag::none)
        return;

    const double rate = processor.getSampleRate();
    const float ceiling = std::min(0.99f * 0.5f * (float)(rate > 0.0 ? rate : 48000.0), 20000.0f);

    switch (drag)
    {
        case Drag::lowEdge:
        case Drag::passBand:
        {
            // The width is kept, so the upper edge follows: both drags move the whole band.
            const float frequency = xToFreq(event.position.x - grabOffset);
            // The value is clamped the same way as passBand's low edge.
            writeParam(freqParam, frequency < 20.0f ? 20.0f : std::min(frequency, ceiling / kSqrt2));
            break;
        }
        case Drag::highEdge:
        {
            float hiF = xToFreq(event.position.x - grabOffset);
            // A non-finite result falls back to the top of the range.
            if (!std::isfinite(hiF))
                hiF = 20000.0f;

            float lo = std::max(readFreq(), 20.0f);
            if (!std::isfinite(lo))
                lo = 20.0f;

            // The band cannot be made narrower than half an octave.
            hiF = std::max(hiF, lo * kSqrt2);
            // This inverts passBand's size law: 3805 Hz over a 100 Hz low edge gives (5.25 - 0.5)
            // / 9.5 = 0.5, and 20 kHz or more stores full size.
            writeParam(sizeParam, hiF >= 20000.0f ? 1.0f : clamp01((std::log2(hiF / lo) - 0.5f) / 9.5f));
            break;
        }
        case Drag::sensitivity:
        {
            // The gutter's level law run backwards through the detector's multiplier
            // (50 * 0.002^s), so the mark follows the pointer.
            const int height = getHeight();
            // pad and top repeat paintGutter's meter layout, with the label present from 50 px up,
            // so the pointer and the drawn mark share one scale.
            const int pad = height < 50 ? 0 : 10;
            const float top = (float)(pad + 2);
            const float meterHeight = (float)std::max(0, std::max(0, height - 4) - pad);
            const float t = clamp01((event.position.y - top) / std::max(meterHeight, 1.0f));
            // Example: the pointer at the top gives a level of 100 (+40 dB), which clamps to
            // sensitivity 0; at 0 dB, about 61 % down, log(1 / 50) / log(0.002) gives about 0.63.
            const float level = std::pow(10.0f, (kMeterTopDb - kMeterRangeDb * t) / 20.0f);
            writeParam(sensParam, clamp01(std::log(std::max(level, 0.0001f) / 50.0f) / std::log(0.002f)));
            break;
        }
        case Drag::none:
            break;
    }

    repaint();
}

void DetectorFilterView::mouseUp(const juce::MouseEvent& event)
{
    if (drag == Drag::none)
        return;

    endGesture();
    drag = Drag::none;

    // A band change that waited for the drag is applied now.
    if (pendingBand.has_value())
        setBand(*pendingBand);

    // Hover is recomputed, since the pointer may have left the target while dragging.
    hover = hitTest(event.getPosition());
    repaint();
}

void DetectorFilterView::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (midiRoute() || hitTest(event.getPosition()) == Drag::sensitivity)
        return;

    // JUCE delivers down, up, down, double-click, up: the second down has already opened a
    // drag gesture on the band's frequency or size. Close it (and show a band that waited
    // for it) before the reset's own gestures, so no parameter has two open at once.
    if (drag != Drag::none)
    {
        endGesture();
        drag = Drag::none;

        if (pendingBand.has_value())
            setBand(*pendingBand);
    }

    if (freqParam != nullptr)
        freqParam->beginChangeGesture();
    if (sizeParam != nullptr)
        sizeParam->beginChangeGesture();

    // The reset gives the widest band: a 20 Hz low edge and full size.
    writeParam(freqParam, 20.0f);
    writeParam(sizeParam, 1.0f);

    // Gestures close in the reverse order they were opened.
    if (sizeParam != nullptr)
        sizeParam->endChangeGesture();
    if (freqParam != nullptr)
        freqParam->endChangeGesture();

    repaint();
}

void DetectorFilterView::beginGesture(Drag edit)
{
    gestureParams.clear();

    // Low-edge and whole-band drags both move the frequency; the high edge moves the size.
    auto* parameter = edit == Drag::sensitivity ? sensParam
                      : edit == Drag::highEdge  ? sizeParam
                      : edit == Drag::none      ? nullptr
                                                : freqParam;

    if (parameter != nullptr)
        gestureParams.push_back(parameter);

    for (auto* open : gestureParams)
        open->beginChangeGesture();
}

void DetectorFilterView::endGesture()
{
    for (auto* open : gestureParams)
        open->endChangeGesture();

    gestureParams.clear();
}

void DetectorFilterView::writeParam(juce::RangedAudioParameter* parameter, float plainValue)
{
    if (parameter != nullptr)
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

//==============================================================================
// Painting

void DetectorFilterView::paint(juce::Graphics& g)
{
    // Below 55 x 9 px nothing is painted.
    if (getWidth() < 55 || getHeight() < 9)
        return;

    if (midiRoute())
    {
        paintMidiPanel(g);
        return;
    }

    const auto plot = plotArea();
    const auto gutter = gutterArea();

    paintSpectrum(g, plot);
    paintBandExtent(g, plot);
    paintPassBand(g, plot);

    g.setColour(LF::kGrid);
    // The line fills the 1 px between the plot and the gutter.
    g.drawVerticalLine(gutter.getX() - 1, 0.0f, (float)getHeight());

    paintGutter(g, gutter);
    paintSourceTag(g, plot);
}

void DetectorFilterView::paintSpectrum(juce::Graphics& g, juce::Rectangle<int> plot) const
{
    const auto& frame = activeFrame();
    const auto& display = frame.getDisplay();
    const auto area = plot.toFloat();
    // The spectrum is a closed shape rising from 1 px above the bottom, with 3 px of headroom at
    // the top.
    const float base = area.getBottom() - 1.0f;
    const float lastIndex = (float)(SpectrumFrame::kDisplayPoints - 1);

    juce::Path path;
    path.startNewSubPath(area.getX(), base);

    for (int i = 0; i < SpectrumFrame::kDisplayPoints; ++i)
        path.lineTo(area.getX() + (float)i * area.getWidth() / lastIndex,
                    base - display[(size_t)i] * (area.getHeight() - 3.0f));

    path.lineTo(area.getRight(), base);
    path.closeSubPath();

    // About half a second without fresh samples: the picture is stale, so it goes faint.
    const float alpha = frame.getTicksSinceAnalysis() >= 16 ? 0.18f : 1.0f;

    g.setColour(accent.withMultipliedAlpha(0.2f * alpha));
    g.fillPath(path);
    g.setColour(ensureContrast(accent, LF::kCanvasBg, 3.0f).withMultipliedAlpha(0.75f * alpha));
    g.strokePath(path, juce::PathStrokeType(1.0f));
}

void DetectorFilterView::paintBandExtent(juce::Graphics& g, juce::Rectangle<int> plot) const
{
    const bool lowOn = processor.isBandActive(Band::Low);
    const bool highOn = processor.isBandActive(Band::High);

    // With neither outer band active, the whole range belongs to this band, so nothing is dimmed.
    if (!lowOn && !highOn)
        return;

    // Crossover parameters missing from the state read as the fallbacks passed in, 250 Hz and 2.5
    // kHz.
    const auto crossover = [this](const char* id, float fallback)
    { return readRaw(processor.apvts.getRawParameterValue(id), fallback); };
    const float xLow = freqToX(crossover(ParameterIDs::crossoverLow, 250.0f));
    const float xHigh = freqToX(crossover(ParameterIDs::crossoverHigh, 2500.0f));

    const auto area = plot.toFloat();
    const float left = area.getX();
    const float right = area.getRight();
    float from = left, to = right;

    // The Low band is dimmed above the low crossover and High below the high one; Mid is dimmed
    // outside whichever neighbours are active.
    if (band == Band::Low)
        to = xLow;
    else if (band == Band::High)
        from = xHigh;
    else
    {
        from = lowOn ? xLow : left;
        to = highOn ? xHigh : right;
    }

    g.setColour(LF::kCanvasBg.withMultipliedAlpha(0.5f));
    if (from > left)
        g.fillRect(juce::Rectangle<float>(left, area.getY(), from - left, area.getHeight()));
    if (to < right)
        g.fillRect(juce::Rectangle<float>(to, area.getY(), right - to, area.getHeight()));

    g.setColour(ensureContrast(accent, LF::kCanvasBg, 3.0f).withMultipliedAlpha(0.14f));
    // A faint line marks each active crossover that lies strictly inside the plot.
    for (const auto& [on, x] : {std::pair{lowOn, xLow}, std::pair{highOn, xHigh}})
        if (on && x > left && x < right)
            g.fillRect(juce::Rectangle<float>(x, area.getY(), 1.0f, area.getHeight()));
}

void DetectorFilterView::paintPassBand(juce::Graphics& g, juce::Rectangle<int> plot) const
{
    const auto edges = passBand();
    const auto area = plot.toFloat();
    const float xLo = freqToX(edges.lo);
    const float xHi = freqToX(edges.hi);

    g.setColour(accent.withMultipliedAlpha(0.16f));
    // The band is at least 1 px wide, so a collapsed band still shows.
    g.fillRect(juce::Rectangle<float>(xLo, area.getY(), std::max(xHi - xLo, 1.0f), area.getHeight()));

    const auto edgeColour = ensureContrast(accent, LF::kCanvasBg, 3.0f);
    const float handleY = (float)(plot.getY() + plot.getHeight() / 2) - 3.5f;

    const auto paintEdge = [&](float x, bool emphasised)
    {
        const float width = emphasised ? 1.6f : 1.0f;
        const float offset = emphasised ? 0.8f : 0.5f;
        g.setColour(edgeColour.withMultipliedAlpha(emphasised ? 1.0f : 0.85f));
        g.fillRect(juce::Rectangle<float>(x - offset, area.getY(), width, area.getHeight()));

        const juce::Rectangle<float> handle(x - 3.5f, handleY, 7.0f, 7.0f);
        g.setColour(accent);
        g.fillRect(handle);
        g.setColour(edgeColour);
        g.drawRect(handle, 1.0f);
    };

    // Both edges light up while the whole band is dragged.
    paintEdge(xLo, drag == Drag::lowEdge || drag == Drag::passBand || hover == Drag::lowEdge);
    paintEdge(xHi, drag == Drag::highEdge || drag == Drag::passBand || hover == Drag::highEdge);

    // Frequency readouts show only while dragging, or while hovering over an edge or the band.
    if (drag != Drag::none || hover == Drag::lowEdge || hover == Drag::highEdge || hover == Drag::passBand)
    {
        paintReadout(g, plot, xLo, freqText(edges.lo));
        paintReadout(g, plot, xHi, freqText(edges.hi));
    }
}

void DetectorFilterView::paintReadout(juce::Graphics& g, juce::Rectangle<int> plot, float x,
                                      const juce::String& text) const
{
    const auto font = LF::font(9.0f, true);
    const float width = textWidth(font, text) + 8.0f;
    const float left = (float)plot.getX() + 1.0f;
    float px = x - width / 2.0f;
    // The readout is centred on the edge but kept 1 px inside the plot on either side.
    px = px < left ? left : std::min(px, (float)plot.getRight() - width - 1.0f);

    const juce::Rectangle<float> box(px, (float)plot.getBottom() - 13.0f, width, 12.0f);
    g.setColour(LF::kCanvasBg);
    g.fillRect(box);
    g.setFont(font);
    g.setColour(ensureContrast(accent, LF::kCanvasBg, 4.5f));
    g.drawText(text, box, juce::Justification::centred, false);
}

void DetectorFilterView::paintGutter(juce::Graphics& g, juce::Rectangle<int> gutter) const
{
    const juce::Rectangle<int> inner(gutter.getX() + 3, gutter.getY() + 2, std::max(0, gutter.getWidth() - 6),
                                     std::max(0, gutter.getHeight() - 4));
    auto meter = inner;

    // The SENS label needs 46 px of height; shorter gutters drop it.
    if (gutter.getHeight() - 4 >= 46)
    {
        g.setFont(LF::font(8.0f, true));
        g.setColour(ensureContrast(LF::kTextMuted, LF::kCanvasBg, 4.5f));
        g.drawText("SENS", inner.withHeight(10), juce::Justification::centred, false);
        meter = inner.withTrimmedTop(10);
    }

    // A meter under 5 px draws nothing more.
    if (meter.getHeight() < 5)
        return;

    const float meterTop = (float)meter.getY();
    const float meterHeight = (float)meter.getHeight();
    // Maps +40 dB to the meter's top and -26 dB to its bottom; levels beyond those are pinned to
    // the ends.
    const auto levelY = [&](float db)
    { return meterTop + clamp01((kMeterTopDb - db) / kMeterRangeDb) * meterHeight; };
    // Non-positive ratios, and anything below -26 dB, read as the bottom.
    const auto levelDb = [](float ratio)
    { return ratio > 0.0f ? std::max(20.0f * std::log10(ratio), kMeterTopDb - kMeterRangeDb) : -26.0f; };

    const float multiplier = TransientDetector::multiplierFor(readSens());
    const float centreX = (float)(inner.getX() + inner.getWidth() / 2);

    // flux / threshold * M is the flux against the detector's running mean, so the bar meets
    // the mark when the flux meets the threshold.
    if (detectorActive && displayFlux > 0.0f && displayThreshold > 0.0f)
    {
        const float y = levelY(levelDb(displayFlux / displayThreshold * multiplier));
        g.setColour(accent.withMultipliedAlpha(1.0f - 0.55f * flash));
        g.fillRect(juce::Rectangle<float>(centreX - 7.0f, y, 14.0f, meterTop + meterHeight - y));
    }

    // The rearm line uses the flux bar's scale and dims as rearmAlpha fades.
    if (rearmAlpha > 0.0f && rearmMarker > 0.0f && displayThreshold > 0.0f)
    {
        const float y = levelY(levelDb(rearmMarker / displayThreshold * multiplier));
        g.setColour(
            ensureContrast(LF::kTextMuted, LF::kCanvasBg, 3.0f).withMultipliedAlpha(0.55f * rearmAlpha));
        g.fillRect(juce::Rectangle<float>((float)inner.getX() + 2.0f, y - 0.5f,
                                          (float)inner.getWidth() - 4.0f, 1.0f));
    }

    const bool active = drag == Drag::sensitivity || hover == Drag::sensitivity;
    // The mark sits at the multiplier in dB: a multiplier of 1 is 0 dB, 40 / 66 of the way down;
    // the floor of 0.001 keeps the log finite.
    const float markY = levelY(20.0f * std::log10(std::max(multiplier, 0.001f)));
    const float right = (float)inner.getRight();
    g.setColour(
        ensureContrast(LF::kScopeDetect, LF::kCanvasBg, 3.0f).withMultipliedAlpha(active ? 1.0f : 0.85f));
    g.fillRect(juce::Rectangle<float>((float)inner.getX(), markY - 1.0f, (float)inner.getWidth(), 2.0f));

    juce::Path pointer;
    pointer.addTriangle(right, markY - 4.0f, right, markY + 4.0f, right - 6.0f, markY);
    g.fillPath(pointer);

    if (drag == Drag::sensitivity)
    {
        const auto text = juce::String(multiplier, 2) + juce::String(juce::CharPointer_UTF8("\xc3\x97"));
        const auto font = LF::font(8.0f, true);
        const float width = textWidth(font, text) + 6.0f;
        // The value box hangs just below the mark but is kept inside the meter.
        const float y = std::max(meterTop, std::min(markY + 2.0f, meterTop + meterHeight - 11.0f));
        const juce::Rectangle<float> box(centreX - width / 2.0f, y, width, 11.0f);
        g.setColour(LF::kCanvasBg);
        g.fillRect(box);
        g.setFont(font);
        g.setColour(ensureContrast(LF::kTextMuted, LF::kCanvasBg, 4.5f));
        g.drawText(text, box, juce::Justification::centred, false);
    }
}

void DetectorFilterView::paintSourceTag(juce::Graphics& g, juce::Rectangle<int> plot) const
{
    const auto font = LF::font(8.0f, true);
    const auto label = sourceLabel();
    const float width = textWidth(font, label);
    // The route tag sits at the plot's top-right, 2 px from the top.
    const juce::Rectangle<float> tag((float)plot.getRight() - width - 8.0f, 2.0f, width + 6.0f, 11.0f);

    g.setColour(LF::kCanvasBg);
    g.fillRect(tag);
    g.setFont(font);
    g.setColour(ensureContrast(LF::kTextMuted, LF::kCanvasBg, 4.5f));
    g.drawText(label, tag, juce::Justification::centred, false);
}

void DetectorFilterView::paintMidiPanel(juce::Graphics& g) const
{
    g.fillAll(LF::kCanvasBg);
    paintMidiCaption(g, getLocalBounds().withHeight(std::min(30, getHeight())));

    const auto keyboard = keyboardArea();

    // The keyboard is skipped when it would get less than 1 px per white key or less than 8 px of
    // height.
    if (getWidth() - 16 < kWhiteKeys || keyboard.getHeight() < 8)
        return;

    // When MIDI cannot arrive, the keyboard is drawn at 35 % opacity.
    if (midiNoticeFor(shaper::isMidiEdition(), processor.wrapperType).cannotReceiveMidi)
    {
        g.beginTransparencyLayer(0.35f);
        paintKeyboard(g, keyboard);
        g.endTransparencyLayer();
    }
    else
    {
        paintKeyboard(g, keyboard);
    }

    paintOctaveLabels(g, keyboard);
}

void DetectorFilterView::paintMidiCaption(juce::Graphics& g, juce::Rectangle<int> strip) const
{
    const int captionX = midiPickerArea(getLocalBounds()).getRight() + 12;
    const int available = strip.getWidth() - captionX;

    // Captions start 12 px right of the picker box and are dropped when less than 88 px of room is
    // left.
    if (available < 88)
        return;

    const auto notice = midiNoticeFor(shaper::isMidiEdition(), processor.wrapperType);
    const auto colour = notice.cannotReceiveMidi ? ensureContrast(accent, LF::kCanvasBg, 4.5f)
                                                 : ensureContrast(LF::kTextMuted, LF::kCanvasBg, 4.5f);
    const int upperHeight = strip.getHeight() / 2;
    const juce::Rectangle<int> upper(captionX, strip.getY(), available - 8, upperHeight);
    const juce::Rectangle<int> lower(captionX, strip.getY() + upperHeight, available - 8,
                                     strip.getHeight() - upperHeight);

    g.setColour(colour);
    g.setFont(LF::font(9.0f, true));
    g.drawText(notice.headline, upper, juce::Justification::centredBottom, false);
    g.setFont(LF::font(8.0f, false));
    g.drawText(notice.detail, lower, juce::Justification::centredTop, false);
}

void DetectorFilterView::paintKeyboard(juce::Graphics& g, juce::Rectangle<int> keyboard) const
{
    const int selected = readMidiNote();
    const float keyWidth = (float)keyboard.getWidth() / (float)kWhiteKeys;

    // White keys are painted first, so the black keys cover them.
    for (const bool black : {false, true})
    {
        for (int note = 0; note < 128; ++note)
        {
            if (kIsBlack[note % 12] != black)
                continue;

            auto key = keyRect(note, keyboard);
            if (!black)
                key.setWidth(std::max(keyWidth - 1.0f, 0.0f)); // a 1 px gap between white keys

            const auto base = black ? LF::kBackground : LF::kPanelRaised;
            g.setColour(note == selected ? accent : base);
            g.fillRect(key);

            if (black)
            {
                g.setColour(LF::kCanvasBg);
                g.drawRect(key, 1.0f);
            }

            // Recent notes glow over their key at the glow's strength: the selected key glows in
            // kInk, other keys in the muted colour when a note is selected, and in the accent
            // otherwise.
            if (const float level = glow[(size_t)note]; level > 0.0f)
            {
                if (note == selected)
                    g.setColour(LF::kInk.withMultipliedAlpha(0.85f * level));
                else
                    g.setColour((selected >= 0 ? LF::kTextMuted : accent).withMultipliedAlpha(0.9f * level));
                g.fillRect(key);
            }

            if (note == hoverKey)
            {
                g.setColour(ensureContrast(LF::kInk, base, 3.0f).withMultipliedAlpha(0.9f));
                g.drawRect(key, 1.0f);
            }
        }
    }

    const auto paintPill = [&](const juce::String& text, juce::Colour colour, bool onLeft)
    {
        const auto font = LF::font(8.0f, true);
        const float width = textWidth(font, text) + 8.0f;
        const float x = onLeft ? (float)keyboard.getX() + 4.0f : (float)keyboard.getRight() - width - 4.0f;
        const juce::Rectangle<float> pill(x, (float)keyboard.getBottom() - 15.0f, width, 12.0f);
        g.setColour(LF::kCanvasBg.withMultipliedAlpha(0.85f));
        g.fillRect(pill);
        g.setFont(font);
        g.setColour(ensureContrast(colour, LF::kCanvasBg, 4.5f));
        g.drawText(text, pill, juce::Justification::centred, false);
    };

    // The left pill says what a click would do; the right one names the last note received.
    if (hoverKey >= 0)
        paintPill(noteName(hoverKey) + (hoverKey == selected
                                            ? juce::String(juce::CharPointer_UTF8("  \xe2\x86\x92 ALL"))
                                            : juce::String()),
                  LF::kInk, true);
    else if (selected >= 0)
        paintPill("ONLY " + noteName(selected), accent, true);
    else
        paintPill("ALL NOTES", LF::kTextMuted, true);

    // lastNote stays -1 until tick sees the first note-on.
    if (lastNote >= 0)
        paintPill("IN  " + noteName(lastNote), LF::kInk, false);
    else
        paintPill("NO MIDI RECEIVED", LF::kTextMuted, false);
}

void DetectorFilterView::paintOctaveLabels(juce::Graphics& g, juce::Rectangle<int> keyboard) const
{
    const float keyWidth = (float)keyboard.getWidth() / (float)kWhiteKeys;
    // Each label gets the width of three white keys.
    const int labelWidth = std::max(0, (int)std::ceil(3.0f * keyWidth));

    g.setFont(LF::font(8.0f, false));
    g.setColour(ensureContrast(LF::kTextMuted, LF::kCanvasBg, 4.5f));

    // There is one label for each multiple of 12 from 0 to 120, placed 7 white keys apart.
    for (int octave = 0; octave <= 10; ++octave)
        g.drawText(noteName(12 * octave),
                   juce::Rectangle<int>((int)((float)keyboard.getX() + 7.0f * (float)octave * keyWidth),
                                        keyboard.getBottom() + 2, labelWidth, 11),
                   juce::Justification::centredLeft, false);
}

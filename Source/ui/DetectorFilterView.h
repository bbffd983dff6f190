#pragma once

#include "ParameterLayout.h"
#include "SpectrumFrame.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>
#include <vector>

class TeskShaperProcessor;

/** The picture inside the band row's detection panel. For a band triggered by audio (its
    input or the external sidechain) it shows a live spectrum of what the band's detector
    hears, the detector's pass band with two draggable edges, the part of the spectrum the
    band owns between the crossovers, and a "SENS" gutter whose threshold mark sets the
    sensitivity over a bar of the live spectral flux. For a band triggered by MIDI it shows
    a 128-key note picker whose keys glow with incoming note-ons.

    It is the only reader of the engine's eight analysis queues and the only consumer of
    its note-activity masks. It owns no timer: its owner calls tick() at 30 Hz. Mouse edits
    go to the band's parameters inside host gestures. Message thread only. */
class DetectorFilterView : public juce::Component
{
public:
    /** What a mouse gesture edits. */
    enum class Drag : int
    {
        none = 0,
        lowEdge = 1,     ///< the pass band's lower edge: "sc_freq"
        highEdge = 2,    ///< the pass band's upper edge: "sc_size"
        passBand = 3,    ///< the whole pass band: "sc_freq", the width kept
        sensitivity = 4, ///< the gutter's threshold mark: "sc_sensitivity"
    };

    /** The band's detection parameter IDs. */
    struct DetectionIDs
    {
        juce::String freq, size, sensitivity, midiNote;

        bool operator==(const DetectionIDs&) const = default;
    };

    /** The pass band's edges in Hz, as painted, hit and dragged. */
    struct PassBand
    {
        float lo = 20.0f;
        float hi = 20000.0f;
    };

    /** The MIDI panel's two-line caption, and whether the keyboard is dimmed because the
        plug-in cannot receive MIDI where it runs. */
    struct MidiNotice
    {
        juce::String headline, detail;
        bool cannotReceiveMidi = false;
    };

    /** The effect edition hosted as an Audio Unit gets no MIDI; every other case does. */
    static MidiNotice midiNoticeFor(bool midiEdition, juce::AudioProcessor::WrapperType wrapper);

    /** Binds the eight spectrum frames to the engine's queues and shows the Mid band. The
        processor outlives the view. */
    explicit DetectorFilterView(TeskShaperProcessor& processor);

    /** Ends a drag's host gesture that closing the editor cut short. */
    ~DetectorFilterView() override;

    /** Shows band `band`. During a drag the change waits for mouse-up, so a drag always
        edits the band it started on. A real change discards what the newly shown queue
        holds, so its next picture is built from fresh samples. */
    void setBand(Band band);

    /** Every band-coloured mark takes `accent`; the ink is not used here. */
    void setAccent(juce::Colour accent, juce::Colour ink);

    /** Repaints in the current colour roles. */
    void applyTheme();

    /** The 30 Hz update: drains every queue, takes the note activity and the trigger's
        levels, fades glows and markers, and repaints. */
    void tick();

    /** An edge's readout: "999 Hz" below 1 kHz, "1.00 kHz" below 10 kHz, "12.3 kHz" above. */
    static juce::String freqText(float frequency);

    /** Where the band row places its "NOTE" label and combo box for a view at `bounds`
        (the caller's coordinates): 156 x 24 near the top-left. */
    static juce::Rectangle<int> midiPickerArea(juce::Rectangle<int> bounds);

    // Geometry, in local coordinates.
    juce::Rectangle<int> plotArea() const;
    juce::Rectangle<int> gutterArea() const;
    float nyquist() const;
    float freqToX(float frequency) const;
    float xToFreq(float x) const;
    PassBand passBand() const;
    juce::Rectangle<int> keyboardArea() const;
    juce::Rectangle<float> keyRect(int note, juce::Rectangle<int> keyboard) const;
    /** The note under `point`, black keys first; -1 for none. */
    int keyAt(juce::Point<int> point) const;

    // The band's detection settings, read afresh on every call.
    float readFreq() const;
    float readSize() const;
    float readSens() const;
    /** The trigger note, -1 for any note. */
    int readMidiNote() const;
    bool midiRoute() const;
    juce::String sourceLabel() const;
    const SpectrumFrame& activeFrame() const;

    using juce::Component::hitTest;
    /** What a press at `point` would edit: the gutter first, then the edges (the lower one
        winning when they are close), then the band between them. */
    Drag hitTest(juce::Point<int> point) const;

    // What the view shows, for its owner and its tests.
    Band getBand() const noexcept { return band; }
    std::optional<Band> getPendingBand() const noexcept { return pendingBand; }
    Drag getDrag() const noexcept { return drag; }
    Drag getHover() const noexcept { return hover; }
    int getHoverKey() const noexcept { return hoverKey; }
    float getGlow(int note) const noexcept { return glow[(size_t)juce::jlimit(0, 127, note)]; }
    int getLastNote() const noexcept { return lastNote; }
    float getDisplayFlux() const noexcept { return displayFlux; }
    float getFlash() const noexcept { return flash; }
    float getRearmAlpha() const noexcept { return rearmAlpha; }

    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;

private:
    SpectrumFrame& frameForRoute();
    void pickNote(const juce::MouseEvent&);
    void hoverKeyAt(juce::Point<int> point);

    void paintSpectrum(juce::Graphics&, juce::Rectangle<int> plot) const;
    void paintBandExtent(juce::Graphics&, juce::Rectangle<int> plot) const;
    void paintPassBand(juce::Graphics&, juce::Rectangle<int> plot) const;
    void paintGutter(juce::Graphics&, juce::Rectangle<int> gutter) const;
    void paintReadout(juce::Graphics&, juce::Rectangle<int> plot, float x, const juce::String& text) const;
    void paintSourceTag(juce::Graphics&, juce::Rectangle<int> plot) const;
    void paintMidiPanel(juce::Graphics&) const;
    void paintMidiCaption(juce::Graphics&, juce::Rectangle<int> strip) const;
    void paintKeyboard(juce::Graphics&, juce::Rectangle<int> keyboard) const;
    void paintOctaveLabels(juce::Graphics&, juce::Rectangle<int> keyboard) const;

    void beginGesture(Drag edit);
    void endGesture();
    void writeParam(juce::RangedAudioParameter* parameter, float plainValue);

    TeskShaperProcessor& processor;
    Band band = Band::Mid;
    std::optional<Band> pendingBand;
    juce::Colour accent;
    std::array<SpectrumFrame, kNumBands> bandInputFrames;
    std::array<SpectrumFrame, kNumBands> bandSidechainFrames;
    SpectrumFrame inputFrame;
    SpectrumFrame sidechainFrame;
    DetectionIDs ids;
    juce::RangedAudioParameter* freqParam = nullptr;
    juce::RangedAudioParameter* sizeParam = nullptr;
    juce::RangedAudioParameter* sensParam = nullptr;
    juce::RangedAudioParameter* noteParam = nullptr;
    std::atomic<float>* freqValue = nullptr;
    std::atomic<float>* sizeValue = nullptr;
    std::atomic<float>* sensValue = nullptr;
    std::atomic<float>* noteValue = nullptr;
    Drag drag = Drag::none;
    Drag hover = Drag::none;
    int hoverKey = -1;
    std::array<float, 128> glow{};
    int lastNote = -1;
    float grabOffset = 0.0f;
    std::vector<juce::RangedAudioParameter*> gestureParams;
    float displayThreshold = 0.0f;
    bool detectorActive = false;
    float displayFlux = 0.0f;
    int lastSuppressed = 0;
    float flash = 0.0f;
    float rearmMarker = 0.0f;
    float rearmAlpha = 0.0f;
};

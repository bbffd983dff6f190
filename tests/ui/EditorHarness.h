#pragma once

#include "ScopedTheme.h"
#include "TemporaryHome.h"
#include "UiTestSupport.h"

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <condition_variable>
#include <memory>
#include <mutex>

/** The update service as a test scripts it: every check gets `answer`, but not before the
    service is released when a test holds it (a check then stays "checking"). */
class ScriptedUpdateService
{
public:
    tesk::ui::update::Fetcher fetcher();

    void answerWith(tesk::ui::update::FetchResult result);
    /** Answers 200 with one newer version whose Linux download link is `linuxUrl`. */
    void offerNewerVersion(const std::string& linuxUrl);
    void hold();
    void release();

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    tesk::ui::update::FetchResult answer; // a transport failure: no server reachable
};

/** The plug-in as a host runs it, in one process: a processor prepared at 48 kHz with
    audio and MIDI fed block by block, and its editor in a window of its own on the (Xvfb)
    desktop, driven by its timer and by mouse and key events at window coordinates. Each
    harness has a HOME of its own, its own update service, and puts the theme back when it
    goes. Message thread only. */
class EditorHarness
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    /** With `openEditor` false the editor is left to openEditor(), so a test can prepare
        the settings file or the processor first. */
    explicit EditorHarness(bool openEditor = true);
    ~EditorHarness();

    void openEditor();
    void closeEditor();
    TeskShaperEditor& editor() { return *window; }
    bool hasEditor() const { return window != nullptr; }

    /** Feeds `seconds` of audio (bursts with sharp onsets, so transient triggers fire) and
        a MIDI note-on every half second. */
    void process(double seconds);

    /** The editor's 30 Hz timers, `times` over: the editor's own, then the spectrum's. */
    void tick(int times = 1);

    /** Delivers messages already posted (asynchronous deletions, change messages). */
    void runMessages();

    /** Sets a parameter as automation would, to a plain value. */
    void setParameter(const juce::String& id, float plainValue);
    float parameter(const juce::String& id) const;

    /** Low and High on, every band triggered by its own transients. */
    void useThreeTransientBands();

    /** Where a point of one of the editor's views lies in the window (through the content's
        scaling); the view's centre by default. */
    juce::Point<float> pointOf(const juce::Component& view, std::optional<juce::Point<float>> local = {}) const;

    TemporaryHome home;
    ScopedTheme theme;
    ScriptedUpdateService updates;
    TeskShaperProcessor processor;

private:
    std::unique_ptr<TeskShaperEditor> window;
    juce::AudioBuffer<float> buffer;
    juce::int64 samplesFed = 0;
};

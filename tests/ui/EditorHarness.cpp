/*
 * Drives the shaper's processor and editor for UI tests, all on the message thread.
 * ScriptedUpdateService gives the update client a fetcher that blocks while a test holds it and
 * then returns whatever answer the test scripted. Its mutex and condition variable are shared
 * between the test and whichever thread runs the check. EditorHarness wires that fetcher into the
 * processor's shared update client, then prepares the processor at a fixed rate and block size. It
 * can open the editor with its timers stopped, so tests step them through tick. Teardown closes
 * the editor, flushes messages, releases the processor, releases the service and then drops the
 * client.
 */
#include "EditorHarness.h"

#include "ProductInfo.h"
#include "SettingsIO.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

//==============================================================================
tesk::ui::update::Fetcher ScriptedUpdateService::fetcher()
{
    // The URL is ignored. The loop polls in 5 ms slices instead of waiting without limit, so a
    // cancellation that comes without a notify still ends the wait within about 5 ms.
    return [this](const std::string&, const std::function<bool()>& cancelled)
    {
        // This is the same mutex answerWith, hold and release take, so the answer read below
        // cannot be changed halfway through by a concurrent answerWith.
        std::unique_lock<std::mutex> lock(mutex);
        while (held && !cancelled())
            changed.wait_for(lock, std::chrono::milliseconds(5));
        // The lambda returns `answer` by value as it stands once released. Unless a test scripted
        // one, that is the default FetchResult.
        return answer;
    };
}

void ScriptedUpdateService::answerWith(tesk::ui::update::FetchResult result)
{
    const std::lock_guard<std::mutex> lock(mutex);
    answer = std::move(result);
}

void ScriptedUpdateService::offerNewerVersion(const std::string& linuxUrl)
{
    // linuxUrl is spliced into the JSON string without escaping, so it must not contain a quote or
    // backslash.
    answerWith({true, 200,
                R"({"success":true,"data":[{"version":"2099.01.1","descriptionTitle":"New",)"
                R"("descriptionBody":"Notes","linuxTarballDownloadUrl":")" +
                    linuxUrl + R"("}]})"});
}

void ScriptedUpdateService::hold()
{
    const std::lock_guard<std::mutex> lock(mutex);
    // Checks that reach the fetcher after this wait in its loop until release().
    held = true;
}

void ScriptedUpdateService::release()
{
    {
        // The flag is cleared under the lock and the notify sent after unlocking. A waiter that
        // misses the notify still sees held false on its next 5 ms poll.
        const std::lock_guard<std::mutex> lock(mutex);
        held = false;
    }
    changed.notify_all();
}

//==============================================================================
EditorHarness::EditorHarness(bool open)
{
    // The client's fetcher captures `this` of `updates`, so the client is reset in the destructor
    // before `updates` is destroyed.
    processor.sharedUpdateClient->client = std::make_unique<tesk::ui::update::GorveltUpdateClient>(
        tesk::ui::update::GorveltUpdateClient::Config{"https://updates.invalid", shaper::product::slug,
                                                      shaper::product::version},
        updates.fetcher());

    processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);
    // The buffer is allocated at a full block; process() shrinks it for a short last block without
    // reallocating.
    buffer.setSize(2, blockSize);

    if (open)
        openEditor();
}

EditorHarness::~EditorHarness()
{
    // Destroying the editor first and then running messages delivers the asynchronous deletions
    // its teardown posts before the processor releases resources.
    closeEditor();
    runMessages();
    processor.releaseResources();
    // The shared client's check may still wait on this harness's service.
    updates.release();
    // Reset after release(), so a fetch still waiting can return first.
    processor.sharedUpdateClient->client.reset();
}

void EditorHarness::openEditor()
{
    // The harness owns the created editor. If the editor is some other type, the dynamic_cast
    // gives null and ASSERT_NE returns from this function before the timers are touched.
    window.reset(dynamic_cast<TeskShaperEditor*>(processor.createEditorIfNeeded()));
    ASSERT_NE(window, nullptr) << "createEditor must build the shaper's editor";
    // The tests step the 30 Hz timers themselves (tick), also while messages are run.
    window->stopTimer();
    window->getSpectrum().stopTimer();
    tesk::uitest::putOnDesktop(*window);
}

void EditorHarness::closeEditor()
{
    window.reset();
}

void EditorHarness::process(double seconds)
{
    // For example, process(1.0) gives total 48000, burstLength 12000 and noteSpacing 24000. The
    // loop runs 94 blocks, the last being 48000 − 93·512 = 384 samples.
    const auto total = (juce::int64)std::lround(seconds * sampleRate);
    const auto burstLength = (juce::int64)(sampleRate / 4);
    const auto noteSpacing = (juce::int64)(sampleRate / 2);
    // The seed is fixed, so every call restarts the same noise sequence.
    juce::Random noise(1234);

    for (juce::int64 done = 0; done < total; done += blockSize)
    {
        const int samples = (int)std::min<juce::int64>(blockSize, total - done);
        buffer.setSize(2, samples, false, false, true);
        juce::MidiBuffer midi;

        for (int i = 0; i < samples; ++i)
        {
            // n counts on from samplesFed, so bursts and notes continue across calls. Each burst
            // restarts every 12000 samples with envelope exp(−30·t), about 0.05 at 0.1 s.
            const auto n = samplesFed + i;
            const auto sinceOnset = (double)(n % burstLength) / sampleRate;
            const auto envelope = (float)std::exp(-sinceOnset * 30.0);
            const auto t = (double)n / sampleRate;
            const auto tone = (float)(0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * 70.0 * t) +
                                      0.3 * std::sin(2.0 * juce::MathConstants<double>::pi * 1000.0 * t)) +
                              0.2f * (noise.nextFloat() * 2.0f - 1.0f);
            buffer.setSample(0, i, envelope * tone);
            buffer.setSample(1, i, envelope * tone);

            // A note-on lands at every multiple of 24000 samples, including sample 0 of the first
            // call, at its offset within the block.
            if (n % noteSpacing == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), i);
        }

        processor.processBlock(buffer, midi);
        samplesFed += samples;
    }
}

void EditorHarness::tick(int times)
{
    for (int i = 0; i < times; ++i)
    {
        window->timerCallback();
        window->getSpectrum().timerCallback();
    }
}

void EditorHarness::runMessages()
{
    tesk::uitest::runPendingMessages();
}

void EditorHarness::setParameter(const juce::String& id, float plainValue)
{
    auto* p = processor.apvts.getParameter(id);
    ASSERT_NE(p, nullptr) << id;
    // ASSERT_NE returns early on an unknown id. Otherwise the plain value is normalised and set as
    // host automation would set it.
    p->setValueNotifyingHost(p->convertTo0to1(plainValue));
}

float EditorHarness::parameter(const juce::String& id) const
{
    const auto* p = processor.apvts.getParameter(id);
    // An unknown id yields NaN, which compares unequal to any expected value.
    return p != nullptr ? p->convertFrom0to1(p->getValue()) : std::nanf("");
}

void EditorHarness::useThreeTransientBands()
{
    setParameter(ParameterIDs::bandLowActive, 1.0f);
    setParameter(ParameterIDs::bandHighActive, 1.0f);

    for (const auto band : kAllBands)
        setParameter(ParameterIDs::forBand(ParameterIDs::shaperTrigger, band), 1.0f);
}

juce::Point<float> EditorHarness::pointOf(const juce::Component& view, std::optional<juce::Point<float>> local) const
{
    // The window must be open. The point is mapped from the view's coordinates into the editor's.
    return window->getLocalPoint(&view, local.value_or(view.getLocalBounds().toFloat().getCentre()));
}

#pragma once

// Shared by the tests of the canvas card's views: a processor without the user's default
// state, its curve read back, and mouse presses sent through a real window so that JUCE
// delivers them as it does a user's, to the component under the mouse and then to the
// mouse listeners of its parents.

#include "PluginProcessor.h"
#include "UiTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace canvastest
{
inline std::unique_ptr<TeskShaperProcessor> makeProcessor()
{
    const auto previous = TeskShaperProcessor::loadUserDefaultState;
    TeskShaperProcessor::loadUserDefaultState = false;
    auto processor = std::make_unique<TeskShaperProcessor>();
    TeskShaperProcessor::loadUserDefaultState = previous;
    return processor;
}

/** The 32 slots of a band's curve, as the parameters hold them. */
inline std::vector<shaper::shapes::Point> slotsOf(TeskShaperProcessor& processor, Band band)
{
    std::vector<shaper::shapes::Point> slots;

    for (int i = 0; i < kNumCurvePoints; ++i)
    {
        const auto read = [&](const char* prefix)
        { return processor.apvts.getRawParameterValue(ParameterIDs::forPoint(prefix, i, band))->load(); };
        slots.push_back({read(ParameterIDs::pointXPrefix), read(ParameterIDs::pointYPrefix),
                         read(ParameterIDs::pointCPrefix)});
    }

    return slots;
}

/** The points followed by spare points up to 32 slots. */
inline std::vector<shaper::shapes::Point> padded(std::vector<shaper::shapes::Point> points)
{
    points.resize((size_t)kNumCurvePoints, {1.0f, 1.0f, 0.0f});
    return points;
}

inline void expectSamePoints(const std::vector<shaper::shapes::Point>& actual,
                             const std::vector<shaper::shapes::Point>& expected,
                             const std::string& context = {})
{
    ASSERT_EQ(actual.size(), expected.size()) << context;

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-6f) << context << " point " << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-6f) << context << " point " << i;
        EXPECT_NEAR(actual[i].c, expected[i].c, 1e-6f) << context << " point " << i;
    }
}

/** Records what the host hears of the processor's parameters, in order: "begin <index>",
    "set <index>" and "end <index>". */
struct HostLog : juce::AudioProcessorParameter::Listener
{
    explicit HostLog(TeskShaperProcessor& shaper) : processor(shaper)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener(this);
    }

    ~HostLog() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener(this);
    }

    void parameterValueChanged(int index, float) override
    {
        events.push_back("set " + std::to_string(index));
    }

    void parameterGestureChanged(int index, bool starting) override
    {
        events.push_back((starting ? "begin " : "end ") + std::to_string(index));
    }

    int count(const std::string& kind) const
    {
        int n = 0;
        for (const auto& event : events)
            n += event.rfind(kind + " ", 0) == 0 ? 1 : 0;
        return n;
    }

    TeskShaperProcessor& processor;
    std::vector<std::string> events;
};

/** Writes the state's parameter values into its tree, as the editor's mouse-up does, so
    the undo manager records them. */
inline void flush(TeskShaperProcessor& processor)
{
    processor.apvts.copyState();
}

/** What the editor does around every click in it: an unnamed undo transaction at mouse-
    down from a mouse listener on all its children, and a flush at mouse-up. */
class EditorLikeHost : public juce::Component
{
public:
    EditorLikeHost(TeskShaperProcessor& shaper, juce::Component& content) : processor(shaper)
    {
        setSize(content.getWidth(), content.getHeight());
        addAndMakeVisible(content);
        addMouseListener(this, true);
    }

    void mouseDown(const juce::MouseEvent&) override { processor.undoManager.beginNewTransaction(); }
    void mouseUp(const juce::MouseEvent&) override { flush(processor); }

private:
    TeskShaperProcessor& processor;
};

/** A window around a component, for presses that JUCE dispatches itself. */
class DesktopWindow
{
public:
    explicit DesktopWindow(juce::Component& content) : component(content)
    {
        component.setTopLeftPosition(40, 40);
        tesk::uitest::putOnDesktop(component);
    }

    ~DesktopWindow() { component.removeFromDesktop(); }

    /** A left-button press and release at `position` (the window's coordinates), with
        `keys` (such as Alt) held down. */
    void click(juce::Point<float> position, juce::ModifierKeys keys = {})
    {
        tesk::uitest::clickAt(component, position, keys.withFlags(juce::ModifierKeys::leftButtonModifier));
    }

private:
    juce::Component& component;
};
} // namespace canvastest

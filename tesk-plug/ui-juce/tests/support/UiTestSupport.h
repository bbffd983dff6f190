#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** Helpers for tests of views: they paint a component into an image the way a window
    would, keep the image as a PNG in the build folder for a person to look at, probe its
    pixels, and make mouse events to hand to a component's handlers directly.
    The executables that use them run under Xvfb (see UiTests.cmake) with a GUI
    initialiser of their own (GuiTestMain.cpp). Message thread only. */
namespace tesk::uitest
{
/** The folder the snapshots are written to, inside the build folder; created on demand. */
juce::File snapshotFolder();

/** Paints `component` and its children into a new ARGB image of its size times `scale`.
    The image is first filled with `backdrop`, so parts the component leaves unpainted
    show that colour. The component need not be on screen or visible. */
juce::Image paintToImage(juce::Component& component, float scale = 1.0f,
                         juce::Colour backdrop = juce::Colours::transparentBlack);

/** Writes `image` as "<name>.png" into snapshotFolder(), replacing an older one, and
    returns the file. Fails the running test when the file cannot be written. */
juce::File writePng(const juce::Image& image, const juce::String& name);

/** paintToImage followed by writePng; returns the image. */
juce::Image snapshot(juce::Component& component, const juce::String& name, float scale = 1.0f,
                     juce::Colour backdrop = juce::Colours::transparentBlack);

/** The number of pixels in `area` (image pixels; the whole image when empty) whose
    red, green, blue or alpha differs from `background` by more than `tolerance`. */
int countDifferingPixels(const juce::Image& image, juce::Colour background, juce::Rectangle<int> area = {},
                         int tolerance = 40);

/** The number of pixels in `area` (the whole of `a` when empty) where the two images'
    red, green, blue or alpha differ by more than `tolerance`; pixels outside `b` count. */
int countDifferences(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area = {}, int tolerance = 40);

/** True when `area` of the image holds enough pixels that differ clearly from
    `background` to be drawn text or an icon: the probe of "is the text visible". */
bool showsInk(const juce::Image& image, juce::Colour background, juce::Rectangle<int> area = {});

/** A component-space rectangle in the pixels of an image painted at `scale`. */
juce::Rectangle<int> toImageArea(juce::Rectangle<int> componentArea, float scale);

/** A mouse event on `target` at `position` (the target's coordinates), as a handler
    such as mouseDown or mouseUp would receive it from the main mouse source.
    `downPosition` defaults to `position`. */
juce::MouseEvent mouseEvent(juce::Component& target, juce::Point<float> position,
                            juce::ModifierKeys modifiers = {}, int clicks = 1,
                            std::optional<juce::Point<float>> downPosition = {});
/** A click at `position` (the target's centre by default): the target's mouseDown, then
    its mouseUp, with events at that position. A visible juce::Button runs its click
    (onClick, listeners) synchronously this way. */
void click(juce::Component& target, std::optional<juce::Point<float>> position = {},
           juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier);

/** Makes `component` a window of its own on the (Xvfb) desktop and shows it. */
void putOnDesktop(juce::Component& component);

/** Delivers the messages already posted to the message thread (MessageManager::callAsync,
    change broadcasts, command messages, X events) without waiting for new ones: the
    tests' stand-in for a turn of the host's message loop. */
void runPendingMessages();

/** Mouse input as a window receives it from the system: each call hands one event to the
    peer of `window`, which must be on the desktop (Component::addToDesktop). JUCE then does
    the rest as for a real pointer: hit testing, enter and exit, nested mouse listeners,
    modal blocking, clicks of buttons. Positions are in the window's coordinates. Events
    are stamped one second apart, so two presses never make a double-click. */
void pressAt(juce::Component& window, juce::Point<float> position,
             juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier);
void dragTo(juce::Component& window, juce::Point<float> position,
            juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier);
/** Releases every button; `keyModifiers` are the keyboard modifiers still held at the
    release, let go of afterwards. */
void releaseAt(juce::Component& window, juce::Point<float> position, juce::ModifierKeys keyModifiers = {});
void moveTo(juce::Component& window, juce::Point<float> position);
/** pressAt, then releaseAt, at one position. */
void clickAt(juce::Component& window, juce::Point<float> position,
             juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier);

/** A key as the peer delivers it when `focused` has the keyboard focus: its keyPressed,
    then its parents' in turn, until one uses the key (key listeners are not asked); then
    the messages that posted are delivered (runPendingMessages). The target may be deleted
    on the way. Returns whether the key was used. */
bool pressKey(juce::Component& focused, const juce::KeyPress& key);
} // namespace tesk::uitest

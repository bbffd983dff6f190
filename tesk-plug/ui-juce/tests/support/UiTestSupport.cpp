/*
 * Provides helpers that paint components into images, write them as PNG snapshots, compare pixels
 * and feed input to components on the message thread. Input comes in two levels. click builds
 * MouseEvents and calls one component's handlers directly. pressAt, dragTo, releaseAt, moveTo and
 * clickAt instead go through the window's peer, so JUCE does the hit testing, and they need
 * putOnDesktop first. Keyboard modifiers travel through the global ModifierKeys::currentModifiers,
 * which sendToPeer sets and releaseAt clears. pressKey mimics the peer's key routing and then
 * drains queued messages with runPendingMessages.
 */
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace juce
{
// JUCE's own step of its message loop (juce_linux_Messaging.cpp); its public loops are
// compiled out because the build forbids modal loops.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace tesk::uitest
{
juce::File snapshotFolder()
{
    // TESK_UI_SNAPSHOT_DIR comes from the build; the folder is created on each call and a failure
    // to create it is not checked here.
    const juce::File folder(TESK_UI_SNAPSHOT_DIR);
    folder.createDirectory();
    return folder;
}

juce::Image paintToImage(juce::Component& component, float scale, juce::Colour backdrop)
{
    // Sizes are rounded and kept at least 1 pixel. A 100×30 component at scale 1.5 gives 150×45,
    // and a zero-size component still gives 1×1.
    const auto width = std::max(1, (int)std::lround(component.getWidth() * scale));
    const auto height = std::max(1, (int)std::lround(component.getHeight() * scale));
    juce::Image image(juce::Image::ARGB, width, height, true);

    juce::Graphics g(image);
    g.fillAll(backdrop);
    g.addTransform(juce::AffineTransform::scale(scale));
    component.paintEntireComponent(g, true);
    return image;
}

juce::File writePng(const juce::Image& image, const juce::String& name)
{
    auto file = snapshotFolder().getChildFile(name + ".png");
    // Deleted first because JUCE's FileOutputStream appends to an existing file.
    file.deleteFile();

    juce::FileOutputStream stream(file);
    const bool written = stream.openedOk() && juce::PNGImageFormat().writeImageToStream(image, stream);
    EXPECT_TRUE(written) << "cannot write " << file.getFullPathName();
    return file;
}

juce::Image snapshot(juce::Component& component, const juce::String& name, float scale, juce::Colour backdrop)
{
    auto image = paintToImage(component, scale, backdrop);
    writePng(image, name);
    return image;
}

namespace
{
bool differs(juce::Colour a, juce::Colour b, int tolerance)
{
    // A colour differs when any channel, alpha included, is more than tolerance apart; tolerance 0
    // means any difference counts.
    const auto apart = [tolerance](juce::uint8 x, juce::uint8 y) { return std::abs((int)x - (int)y) > tolerance; };
    return apart(a.getRed(), b.getRed()) || apart(a.getGreen(), b.getGreen()) || apart(a.getBlue(), b.getBlue()) ||
           apart(a.getAlpha(), b.getAlpha());
}
} // namespace

int countDifferingPixels(const juce::Image& image, juce::Colour background, juce::Rectangle<int> area,
                         int tolerance)
{
    const auto bounds = image.getBounds();
    // An empty area means the whole image; any other area is clipped to the image, so pixels
    // outside it are never read.
    area = area.isEmpty() ? bounds : area.getIntersection(bounds);

    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (differs(pixels.getPixelColour(x, y), background, tolerance))
                ++count;

    return count;
}

int countDifferences(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int tolerance)
{
    area = area.isEmpty() ? a.getBounds() : area.getIntersection(a.getBounds());

    const juce::Image::BitmapData pixelsA(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pixelsB(b, juce::Image::BitmapData::readOnly);
    int count = 0;

    // Pixels of a that lie outside b count as differences, so a size mismatch shows up; pixels of
    // b beyond a are not counted.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (!b.getBounds().contains(x, y) || differs(pixelsA.getPixelColour(x, y), pixelsB.getPixelColour(x, y), tolerance))
                ++count;

    return count;
}

bool showsInk(const juce::Image& image, juce::Colour background, juce::Rectangle<int> area)
{
    // A single glyph of small text covers a few dozen pixels; stray anti-aliasing far fewer.
    constexpr int minimumInkPixels = 12;
    return countDifferingPixels(image, background, area) >= minimumInkPixels;
}

juce::Rectangle<int> toImageArea(juce::Rectangle<int> componentArea, float scale)
{
    // Scales the area, then rounds outward. (1,1,3,3) at 1.5 becomes 1.5 to 6.0 on each axis,
    // giving (1,1,5,5).
    return componentArea.toFloat()
        .transformedBy(juce::AffineTransform::scale(scale))
        .getSmallestIntegerContainer();
}

juce::MouseEvent mouseEvent(juce::Component& target, juce::Point<float> position,
                            juce::ModifierKeys modifiers, int clicks,
                            std::optional<juce::Point<float>> downPosition)
{
    const auto now = juce::Time::getCurrentTime();
    // The target is both the event component and the originator. The down time equals the event
    // time, and the down position defaults to the event position.
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                            juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &target, &target, now,
                            downPosition.value_or(position), now, clicks, false);
}

void click(juce::Component& target, std::optional<juce::Point<float>> position, juce::ModifierKeys modifiers)
{
    // Defaults to the centre of the local bounds. Only the target's own handlers run, with no hit
    // testing, no children and no drag.
    const auto at = position.value_or(target.getLocalBounds().toFloat().getCentre());
    target.mouseDown(mouseEvent(target, at, modifiers));
    target.mouseUp(mouseEvent(target, at, modifiers));
}

namespace
{
juce::int64 nextEventTime()
{
    // Each event is stamped 1000 ms after the previous one, starting from the current time, so no
    // two events share a time.
    static juce::int64 time = juce::Time::currentTimeMillis();
    time += 1000;
    return time;
}

void sendToPeer(juce::Component& window, juce::Point<float> position, juce::ModifierKeys modifiers)
{
    auto* peer = window.getPeer();
    // As an ASSERT in a void function, a missing peer fails the test and returns before any event
    // is sent.
    ASSERT_NE(peer, nullptr) << "the window must be on the desktop";
    // JUCE takes an event's keyboard modifiers from here, as the X11 layer keeps them.
    juce::ModifierKeys::currentModifiers = modifiers;
    // The position is in the window's coordinates, and the peer finds the component under it.
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, modifiers,
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                           nextEventTime());
}
} // namespace

void putOnDesktop(juce::Component& component)
{
    component.addToDesktop(0);
    component.setVisible(true);
}

void runPendingMessages()
{
    // Bounded, because a running timer keeps posting.
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

void pressAt(juce::Component& window, juce::Point<float> position, juce::ModifierKeys modifiers)
{
    // A buttonless move comes first so the component under the position is hovered before the
    // button goes down.
    sendToPeer(window, position, modifiers.withoutMouseButtons());
    sendToPeer(window, position, modifiers);
}

void dragTo(juce::Component& window, juce::Point<float> position, juce::ModifierKeys modifiers)
{
    sendToPeer(window, position, modifiers);
}

void releaseAt(juce::Component& window, juce::Point<float> position, juce::ModifierKeys keyModifiers)
{
    // After the buttonless event, the global modifiers are cleared so no key stays held for later
    // events.
    sendToPeer(window, position, keyModifiers.withoutMouseButtons());
    juce::ModifierKeys::currentModifiers = {};
}

void moveTo(juce::Component& window, juce::Point<float> position)
{
    sendToPeer(window, position, {});
}

void clickAt(juce::Component& window, juce::Point<float> position, juce::ModifierKeys modifiers)
{
    pressAt(window, position, modifiers);
    releaseAt(window, position, modifiers.withoutMouseButtons());
}

bool pressKey(juce::Component& focused, const juce::KeyPress& key)
{
    // As ComponentPeer::handleKeyPress walks from the focused component.
    bool used = false;

    // Walks up the parents until one handler returns true. The weak reference stops the walk if a
    // handler deleted its own component, before its parent would be read.
    for (juce::Component* target = &focused; target != nullptr && !used; target = target->getParentComponent())
    {
        const juce::WeakReference<juce::Component> alive(target);
        used = target->keyPressed(key);

        if (alive == nullptr)
            break;
    }

    // Runs whatever the handler posted before the result is returned.
    runPendingMessages();
    return used;
}
} // namespace tesk::uitest

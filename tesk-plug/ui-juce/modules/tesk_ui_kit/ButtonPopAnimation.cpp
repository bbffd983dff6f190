/*
 * Eases a button's hover and press amounts towards 0 or 1 once per display frame, and publishes
 * them as double properties on the button. The static readers hoverAmount and pressAmount read
 * those properties back, and fall back to the button's instant state when a property is absent.
 * The VBlankAttachment calls tick each frame. tickAt does the work and stops writing and
 * repainting once both amounts hold still.
 */
#include "ButtonPopAnimation.h"

#include <algorithm>
#include <cmath>

namespace tesk::ui
{
namespace
{
constexpr float maxFrameSeconds = 0.05f;
constexpr float hoverRate = 18.0f;
constexpr float pressRate = 40.0f;
constexpr float snapDistance = 0.005f;
constexpr float stillDistance = 1.0e-6f;

// Exponential ease that closes the fraction 1 - e^(-rate·dt) of the remaining gap, so the motion
// does not depend on frame rate. Example: hover 0 towards 1, rate 18, dt 1/60 s gives about 0.26.
// Within 0.005 of the target it snaps there, so settling takes finitely many frames.
float approach(float value, float target, float rate, float dt)
{
    auto next = value + (target - value) * (1.0f - std::exp(-rate * dt));
    return std::abs(target - next) < snapDistance ? target : next;
}

float amountOr(const juce::Button& button, const juce::Identifier& id, bool instantState)
{
    // A null pointer means the property is absent, for example when no animation is attached.
    if (const auto* value = button.getProperties().getVarPointer(id))
        return (float)(double)*value;

    return instantState ? 1.0f : 0.0f;
}
} // namespace

ButtonPopAnimation::ButtonPopAnimation(juce::Button& animated)
    : button(animated), vblank(&animated, [this] { tick(); }),
      lastTickMs(juce::Time::getMillisecondCounterHiRes())
{
}

ButtonPopAnimation::~ButtonPopAnimation()
{
    button.getProperties().remove(hoverId());
    button.getProperties().remove(pressId());
}

const juce::Identifier& ButtonPopAnimation::hoverId()
{
    static const juce::Identifier id{"neoPopHover"};
    return id;
}

const juce::Identifier& ButtonPopAnimation::pressId()
{
    static const juce::Identifier id{"neoPopPress"};
    return id;
}

float ButtonPopAnimation::hoverAmount(const juce::Button& button)
{
    return amountOr(button, hoverId(), button.isOver() || button.isDown());
}

float ButtonPopAnimation::pressAmount(const juce::Button& button)
{
    return amountOr(button, pressId(), button.isDown());
}

void ButtonPopAnimation::tick()
{
    tickAt(juce::Time::getMillisecondCounterHiRes());
}

bool ButtonPopAnimation::tickAt(double nowMs)
{
    // A negative interval (clock went back) counts as 0, and a stall counts as at most 50 ms. At
    // 50 ms the press amount still covers only 1 - e^-2, about 86% of its gap.
    const auto dt = std::clamp((float)((nowMs - lastTickMs) / 1000.0), 0.0f, maxFrameSeconds);
    lastTickMs = nowMs;

    const auto hoverTarget = button.isOver() || button.isDown() ? 1.0f : 0.0f;
    const auto pressTarget = button.isDown() ? 1.0f : 0.0f;
    const auto nextHover = approach(hover, hoverTarget, hoverRate, dt);
    const auto nextPress = approach(press, pressTarget, pressRate, dt);

    // After snapping, each amount equals its target, so later frames move it by 0 and fall into
    // this idle return.
    if (std::abs(nextHover - hover) <= stillDistance && std::abs(nextPress - press) <= stillDistance)
        return false;

    hover = nextHover;
    press = nextPress;
    button.getProperties().set(hoverId(), (double)hover);
    button.getProperties().set(pressId(), (double)press);
    button.repaint();
    return true;
}
} // namespace tesk::ui

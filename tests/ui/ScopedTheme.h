#pragma once

#include "ui/ShaperTheme.h"
#include "ui/TeskShaperLookAndFeel.h"

#include <array>

/** Keeps the process-wide theme of a test to that test: saves the current theme and every
    colour role of TeskShaperLookAndFeel, and puts them back when it goes. */
class ScopedTheme
{
public:
    ScopedTheme() : config(shaper::theme::currentThemeConfig())
    {
        for (size_t i = 0; i < roles().size(); ++i)
            saved[i] = *roles()[i];
    }

    ~ScopedTheme()
    {
        shaper::theme::currentThemeConfig() = config;

        for (size_t i = 0; i < roles().size(); ++i)
            *roles()[i] = saved[i];
    }

    ScopedTheme(const ScopedTheme&) = delete;
    ScopedTheme& operator=(const ScopedTheme&) = delete;

    /** The 26 roles, in the order of the role table. */
    static const std::array<juce::Colour*, 26>& roles()
    {
        using LF = TeskShaperLookAndFeel;
        static const std::array<juce::Colour*, 26> all{
            &LF::kBackground,  &LF::kSurface,     &LF::kBorder,      &LF::kAccent,    &LF::kAccentInk,
            &LF::kTextPrimary, &LF::kTextMuted,   &LF::kCanvasBg,    &LF::kGrid,      &LF::kPanel,
            &LF::kPanelRaised, &LF::kPanelBorder, &LF::kTrack,       &LF::kTextBody,  &LF::kAccentDim,
            &LF::kError,       &LF::kShadow,      &LF::kPopout,      &LF::kPopoutInk, &LF::kInk,
            &LF::kPlayhead,    &LF::kScopeInput,  &LF::kScopeDetect, &LF::kAccentLow, &LF::kAccentMid,
            &LF::kAccentHigh};
        return all;
    }

private:
    shaper::theme::ThemeConfig config;
    std::array<juce::Colour, 26> saved;
};

#pragma once

#include "ui/ThemeConfig.h"

#include <juce_core/juce_core.h>

/** The per-user product folder and its settings file "settings.json". Each setting lives
    in its own section of the file; a save rewrites the whole file but replaces only its
    own section, so the writers of different sections never need to know about each
    other. Nothing is cached: every load reads the file again. Message thread only. */
namespace shaper::SettingsIO
{
juce::File productDir();
juce::File settingsFile();
juce::File defaultStateFile();

theme::ThemeConfig loadThemeConfig();
bool saveThemeConfig(const theme::ThemeConfig& config);

juce::String loadDismissedUpdate();
bool saveDismissedUpdate(const juce::String& version);

juce::String loadPresetAuthor();
bool savePresetAuthor(const juce::String& author);

/** The last editor width in pixels, or 0 when none was saved. */
int loadEditorWidth();
bool saveEditorWidth(int width);
} // namespace shaper::SettingsIO

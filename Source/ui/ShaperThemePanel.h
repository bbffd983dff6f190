#pragma once

#include "ShaperTheme.h"

#include <tesk_ui_update/UpdateClient.h>

#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <functional>

/** The themes and settings overlay: on a dimmed backdrop, one card with the ready-made
    themes, the three band colours (each with a colour picker), dark or light mode, the
    default state new instances start from, and the version and update check. Every theme
    edit is reported through onChange at once; the panel saves nothing itself. The owner
    shows it over its whole window with keyboard focus and closes it on onClose.
    Message thread only. */
class ShaperThemePanel : public juce::Component,
                         public juce::ChangeListener,
                         public juce::Timer
{
public:
    /** One ready-made theme as a clickable thumbnail: its three colours on its own base,
        and its name. */
    class PresetChip : public juce::Component
    {
    public:
        PresetChip(const shaper::theme::ThemePreset& preset, std::function<void()> onClick);
        ~PresetChip() override;

        bool matches(const shaper::theme::ThemeConfig& config) const;
        void setSelected(bool shouldBeSelected);
        bool isSelected() const noexcept { return selected; }
        const juce::String& getName() const noexcept { return name; }

        void mouseUp(const juce::MouseEvent&) override;
        void paint(juce::Graphics&) override;

    private:
        juce::Colour low, mid, high;
        bool dark;
        juce::String name;
        std::function<void()> onClick;
        bool selected = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetChip)
    };

    struct SwatchRow
    {
        juce::String label;
        juce::Colour* target = nullptr;
        juce::TextButton swatch;
    };

    ShaperThemePanel(const shaper::theme::ThemeConfig& config, tesk::ui::update::UpdateClient& client);
    ~ShaperThemePanel() override;

    std::function<void(const shaper::theme::ThemeConfig&)> onChange;
    std::function<void()> onClose;
    std::function<void()> onDownload;
    std::function<bool()> onSaveDefault;
    std::function<bool()> onClearDefault;
    std::function<bool()> hasDefault;

    const shaper::theme::ThemeConfig& getConfig() const noexcept { return config; }
    juce::Rectangle<int> getCard() const noexcept { return card; }

    /** Opens the colour picker of row 0 (Low), 1 (Mid) or 2 (High) beside its swatch,
        closing any other. */
    void openPickerFor(int row);
    void closePicker();
    juce::ColourSelector* getPicker() const noexcept { return picker.getComponent(); }
    int getPickerRow() const noexcept { return pickerRow; }

    /** The children, for the editor's tests. */
    const juce::OwnedArray<PresetChip>& getChips() const noexcept { return chips; }
    juce::TextButton& getSwatch(int row) noexcept { return rows[(size_t)row].swatch; }
    juce::TextButton& getDarkButton() noexcept { return darkButton; }
    juce::TextButton& getLightButton() noexcept { return lightButton; }
    juce::TextButton& getResetButton() noexcept { return resetButton; }
    juce::TextButton& getDoneButton() noexcept { return doneButton; }
    juce::TextButton& getSupportButton() noexcept { return supportButton; }
    juce::TextButton& getCheckButton() noexcept { return checkButton; }
    juce::TextButton& getDownloadButton() noexcept { return downloadButton; }
    juce::TextButton& getSetDefaultButton() noexcept { return setDefaultButton; }
    juce::TextButton& getClearDefaultButton() noexcept { return clearDefaultButton; }
    const juce::Label& getVersionLabel() const noexcept { return versionLabel; }
    const juce::Label& getUpdateLabel() const noexcept { return updateLabel; }
    const juce::Label& getDefaultLabel() const noexcept { return defaultLabel; }

    void mouseDown(const juce::MouseEvent&) override;
    /** Recolours the buttons and labels: the editor sends a look-and-feel change after
        each theme it applies, the panel's own edits included. */
    void lookAndFeelChanged() override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void timerCallback() override;

private:
    void editStep();
    void applyPreset(const shaper::theme::ThemePreset& preset);
    void setDark(bool dark);
    void saveDefault();
    void clearDefault();
    void checkForUpdates();
    void download();
    void syncSwatches();
    void syncButtons();
    void syncDefaultSection();
    void syncUpdateSection();

    shaper::theme::ThemeConfig config;
    juce::Rectangle<int> card;
    std::array<SwatchRow, 3> rows;
    juce::OwnedArray<PresetChip> chips;
    juce::TextButton darkButton{"DARK"}, lightButton{"LIGHT"}, resetButton{"RESET"}, doneButton{"DONE"};
    tesk::ui::update::UpdateClient& client;
    juce::Label versionLabel;
    juce::Label updateLabel;
    juce::TextButton supportButton{"SUPPORT"}, checkButton{"CHECK FOR UPDATES"}, downloadButton{"DOWNLOAD"};
    juce::Label defaultLabel;
    juce::TextButton setDefaultButton{"SET FROM CURRENT"}, clearDefaultButton{"CLEAR"};
    juce::String defaultError;
    int pickerRow = -1;
    juce::Component::SafePointer<juce::CallOutBox> callOut;
    juce::Component::SafePointer<juce::ColourSelector> picker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ShaperThemePanel)
};

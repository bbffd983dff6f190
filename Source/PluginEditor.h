#pragma once

#include "PluginProcessor.h"
#include "ui/BandControlRow.h"
#include "ui/CurveEditor.h"
#include "ui/ScopeComponent.h"
#include "ui/ShapeStrip.h"
#include "ui/SpectrumAnalyzerComponent.h"
#include "ui/ShaperHeaderBar.h"
#include "ui/ShaperThemePanel.h"
#include "ui/TeskShaperLookAndFeel.h"

#include <tesk_ui_presets/PresetBrowser.h>
#include <tesk_ui_update/UpdatePrompt.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** The plug-in's window. Every shaper view sits in one content panel laid out once at
    1020 x 662 and scaled as a whole to the window from its top-left corner; the themes
    panel, the preset browser and the update prompt lie over the whole window unscaled.
    The editor routes the selected band to every view, opens an undo transaction on each
    click and records the parameters at each mouse-up, handles the keys, and polls the
    processor at 30 Hz. Message thread only. */
class TeskShaperEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    /** The fixed-size content; the editor lays it out and paints its background. */
    class ContentPanel : public juce::Component
    {
    public:
        ContentPanel() = default;
        ~ContentPanel() override;

        std::function<void()> onResized;
        std::function<void(juce::Graphics&)> onPaint;

        void paint(juce::Graphics&) override;
        void resized() override;
    };

    /** While true the window opens at the width saved in the settings file and saves its
        width when it closes. */
    static inline bool persistEditorSize = true;

    static constexpr int designWidth = 1020;
    static constexpr int designHeight = 662;
    static constexpr int minimumWidth = 816;
    static constexpr int minimumHeight = 530;
    static constexpr int maximumWidth = 2040;
    static constexpr int maximumHeight = 1324;
    static constexpr double aspectRatio = 1.540785498489426;

    explicit TeskShaperEditor(TeskShaperProcessor&);
    ~TeskShaperEditor() override;

    /** Shows `band` in every view and makes it the processor's selected band. */
    void selectBand(Band band);

    /** Applies a theme live: colour roles, look-and-feel and every view. */
    void applyTheme(const shaper::theme::ThemeConfig& config);

    /** A saved width when it lies within the size limits, else the design width. */
    static int sanitisedSavedWidth(int width);

    void applyBandColours(Band band);

    /** Switches the selected band's shaper on or off as one named undo step. */
    void toggleSelectedBandEnabled();

    void toggleThemePanel();
    void togglePresetPanel();
    void presetLanded(const tesk::db::PresetRow& row);
    void initialisePreset();
    void openPresetSave(std::optional<tesk::db::PresetRow> row);

    void paintContent(juce::Graphics&);
    void layoutContent();

    Band getSelectedBand() const noexcept { return selectedBand; }
    ContentPanel& getContentPanel() noexcept { return contentPanel; }
    juce::Rectangle<int> getCanvasCard() const noexcept { return canvasCard; }
    ShaperHeaderBar& getHeader() noexcept { return header; }
    ScopeComponent& getScope() noexcept { return scope; }
    SpectrumAnalyzerComponent& getSpectrum() noexcept { return spectrum; }
    CurveEditor& getCurveEditor() noexcept { return curveEditor; }
    ShapeStrip& getShapeStrip() noexcept { return shapeStrip; }
    BandControlRow& getBandRow() noexcept { return bandRow; }
    ShaperThemePanel* getThemePanel() const noexcept { return themePanel.get(); }
    tesk::ui::presets::PresetBrowser* getPresetBrowser() const noexcept { return presetBrowser.get(); }
    tesk::ui::update::UpdatePrompt& getUpdatePrompt() noexcept { return updatePrompt; }
    juce::ResizableCornerComponent* getResizeCorner() const noexcept { return resizeCorner.get(); }
    TeskShaperLookAndFeel& getShaperLookAndFeel() noexcept { return lookAndFeel; }

    /** The content's views by the name of their place in the layout ("header",
        "spectrum", "curve", "shapes", "bands", "scope"). */
    juce::Component* getContentView(const juce::String& name);

    void mouseDown(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void resized() override;
    void timerCallback() override;

private:
    /** Writes the parameters' values into the state tree, so that the open undo
        transaction records them. */
    void flushState();
    void reselectFromProcessor();
    void showLoadedPreset();
    bool handleUnmodifiedKey(const juce::KeyPress& key);
    void openThemePanel();
    void closeThemePanel();
    void openPresetBrowser();
    void pushBrowserTagColours();

    /** Takes a closed panel off the window at once and deletes it on the next message,
        since the panel may be running the callback that closed it. */
    void retire(std::unique_ptr<juce::Component> panel);

    juce::Rectangle<int> canvasCard;
    TeskShaperProcessor& processor;
    TeskShaperLookAndFeel lookAndFeel;
    Band selectedBand = Band::Mid;
    ContentPanel contentPanel;
    ShaperHeaderBar header;
    SpectrumAnalyzerComponent spectrum;
    CurveEditor curveEditor;
    ShapeStrip shapeStrip;
    BandControlRow bandRow;
    ScopeComponent scope;
    juce::TooltipWindow tooltipWindow{this, 700};
    std::unique_ptr<ShaperThemePanel> themePanel;
    std::unique_ptr<tesk::ui::presets::PresetBrowser> presetBrowser;
    tesk::ui::update::UpdatePrompt updatePrompt;
    std::vector<std::unique_ptr<juce::Component>> retiredPanels;
    std::unique_ptr<juce::ResizableCornerComponent> resizeCorner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TeskShaperEditor)
};

/*
 * Runs the plug-in window. The constructor places the header, spectrum, curve editor, shape strip,
 * band row and scope in one content panel, restores the saved theme, size and selected band, and
 * starts a 30 Hz timer. Band choices from any view go through selectBand, which stores the band in
 * the processor's atomic and pushes it and its accent colours to every view. Undo works per
 * gesture: a mouse-down opens a transaction, and mouse-ups, toggles and undo calls flush parameter
 * values into the state tree so the transaction records them. The themes panel and preset browser
 * are created when opened, cover the window, and are retired when closed.
 */
#include "PluginEditor.h"

#include "SettingsIO.h"
#include "ui/ShaperTheme.h"

namespace
{
using LF = TeskShaperLookAndFeel;

/** Takes `amount` off the top or bottom of `area`, never more than it holds. */
juce::Rectangle<int> takeTop(juce::Rectangle<int>& area, int amount)
{
    return area.removeFromTop(std::min(amount, area.getHeight()));
}

juce::Rectangle<int> takeBottom(juce::Rectangle<int>& area, int amount)
{
    return area.removeFromBottom(std::min(amount, area.getHeight()));
}

bool anyMouseButtonDown()
{
    // This counts dragging sources across the whole desktop, so a button held in any window
    // counts, not only in this editor.
    return juce::Desktop::getInstance().getNumDraggingMouseSources() > 0;
}
} // namespace

//==============================================================================
TeskShaperEditor::ContentPanel::~ContentPanel() = default;

void TeskShaperEditor::ContentPanel::paint(juce::Graphics& g)
{
    // An empty callback paints nothing, as happens once the destructor clears it.
    if (onPaint)
        onPaint(g);
}

void TeskShaperEditor::ContentPanel::resized()
{
    if (onResized)
        onResized();
}

//==============================================================================
TeskShaperEditor::TeskShaperEditor(TeskShaperProcessor& processorToEdit)
    : juce::AudioProcessorEditor(processorToEdit),
      processor(processorToEdit),
      header(processorToEdit.sharedPresets->library, processorToEdit.presetHost),
      spectrum(processorToEdit.analyserFifo, processorToEdit.analyserBuffer.data(), TeskShaperProcessor::kAnalyserCapacity,
               LF::bandAccent(static_cast<Band>(processorToEdit.selectedBand.load()))),
      curveEditor(processorToEdit),
      shapeStrip(curveEditor, processorToEdit.undoManager, [this] { flushState(); }),
      bandRow(processorToEdit),
      scope(processorToEdit.engine.scopeHistory),
      updatePrompt(*processorToEdit.sharedUpdateClient->client, processorToEdit.ignoredVersionStore)
{
    // The saved theme must be applied before the look-and-feel reads its colours, and that must
    // happen before it is attached to the editor.
    shaper::theme::applyThemeConfig(shaper::SettingsIO::loadThemeConfig());
    lookAndFeel.applyThemeColours();
    setLookAndFeel(&lookAndFeel);

    contentPanel.onResized = [this] { layoutContent(); };
    contentPanel.onPaint = [this](juce::Graphics& g) { paintContent(g); };
    addAndMakeVisible(contentPanel);
    // Listening to all children as well means mouseDown and mouseUp below fire for clicks in every
    // view, not only on the editor's own background.
    addMouseListener(this, true);
    setWantsKeyboardFocus(true);

    header.onUndo = [this]
    {
        // Flushing first records any pending parameter values in the open transaction, so undo
        // reverts them too; redo needs no flush.
        flushState();
        processor.undoManager.undo();
    };
    header.onRedo = [this] { processor.undoManager.redo(); };
    header.onSettings = [this] { toggleThemePanel(); };
    auto& presetBar = header.getPresetBar();
    presetBar.onNameClicked = [this]
    {
        // A click on the name only opens the browser; it never closes an open one.
        if (presetBrowser == nullptr)
            togglePresetPanel();
    };
    presetBar.onSaveRequested = [this](std::optional<tesk::db::PresetRow> row) { openPresetSave(std::move(row)); };
    presetBar.onPresetLoaded = [this](const tesk::db::PresetRow& row) { presetLanded(row); };
    header.onInitialise = [this] { initialisePreset(); };

    header.setUndoState(processor.undoManager.canUndo(), processor.undoManager.canRedo());
    contentPanel.addAndMakeVisible(header);

    spectrum.setBackground(LF::kCanvasBg);
    spectrum.setParameterState(&processor.apvts);
    spectrum.setSampleRateProvider([this] { return processor.getSampleRate(); });
    spectrum.repaint();
    spectrum.onBandSelected = [this](Band band) { selectBand(band); };
    contentPanel.addAndMakeVisible(spectrum);
    contentPanel.addAndMakeVisible(curveEditor);
    contentPanel.addAndMakeVisible(shapeStrip);

    bandRow.onChange = [this] { curveEditor.repaint(); };
    contentPanel.addAndMakeVisible(bandRow);

    scope.onBandClicked = [this](Band band) { selectBand(band); };
    contentPanel.addAndMakeVisible(scope);

    addChildComponent(updatePrompt);
    updatePrompt.shouldDefer = [this] { return presetBrowser != nullptr; };
    updatePrompt.checkAtStartup();

    // The library is opened before showLoadedPreset looks up the loaded path in it.
    processor.sharedPresets->openLibraryOnce();
    showLoadedPreset();

    auto band = static_cast<Band>(processor.selectedBand.load());
    // A stored band that is no longer active falls back to Mid.
    selectBand(processor.isBandActive(band) ? band : Band::Mid);

    // This runs after selectBand because applyTheme recolours the views with selectedBand's
    // accent.
    applyTheme(shaper::theme::currentThemeConfig());

    setResizeLimits(minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    getConstrainer()->setFixedAspectRatio(aspectRatio);

    const auto width = persistEditorSize ? sanitisedSavedWidth(shaper::SettingsIO::loadEditorWidth()) : designWidth;
    // Height follows the design ratio: a saved width of 1530 gives 1530 × 662 / 1020 = 993.
    setSize(width, juce::roundToInt((float)width * (float)designHeight / (float)designWidth));

    setResizable(true, false);
    resizeCorner = std::make_unique<juce::ResizableCornerComponent>(this, getConstrainer());
    addAndMakeVisible(*resizeCorner);
    resizeCorner->setAlwaysOnTop(true);
    // The window already has its size: without this the corner stays empty until the
    // first resize.
    resized();

    startTimerHz(30);
}

TeskShaperEditor::~TeskShaperEditor()
{
    // Stopping the timer first means no callback touches the views while they are being torn down.
    stopTimer();
    presetBrowser.reset();

    // Closing the window with the themes panel open keeps the user's edits for the next
    // editor, as closing the panel itself would.
    if (themePanel != nullptr)
        shaper::SettingsIO::saveThemeConfig(shaper::theme::currentThemeConfig());

    // Retired panels are freed here because any pending async clear will find its SafePointer null
    // once the editor is gone.
    retiredPanels.clear();
    // Clearing the callbacks stops a late paint or resize of the panel from calling into an editor
    // whose members are being destroyed.
    contentPanel.onResized = nullptr;
    contentPanel.onPaint = nullptr;

    if (persistEditorSize)
        shaper::SettingsIO::saveEditorWidth(getWidth());

    // The editor base outlives the lookAndFeel member, so it is detached here before that member
    // is destroyed.
    setLookAndFeel(nullptr);
}

int TeskShaperEditor::sanitisedSavedWidth(int width)
{
    // For example, 500 or 3000 becomes 1020, while 2040 is kept.
    return width >= minimumWidth && width <= maximumWidth ? width : designWidth;
}

juce::Component* TeskShaperEditor::getContentView(const juce::String& name)
{
    const std::pair<const char*, juce::Component*> views[] = {{"header", &header},       {"spectrum", &spectrum},
                                                              {"curve", &curveEditor},  {"shapes", &shapeStrip},
                                                              {"bands", &bandRow},      {"scope", &scope}};
    // An unknown name gives nullptr.
    for (const auto& [viewName, view] : views)
        if (name == viewName)
            return view;
    return nullptr;
}

//==============================================================================
void TeskShaperEditor::selectBand(Band band)
{
    // No active check happens here; callers pick an active band or Mid first.
    selectedBand = band;
    processor.selectedBand.exchange(static_cast<int>(band));
    curveEditor.setBand(band);
    bandRow.setBand(band);
    spectrum.setSelectedBand(band);
    spectrum.repaint();
    scope.setSelectedBand(band);
    applyBandColours(band);
    repaint();
}

void TeskShaperEditor::reselectFromProcessor()
{
    const auto band = static_cast<Band>(processor.selectedBand.load());
    selectBand(processor.isBandActive(band) ? band : Band::Mid);
}

void TeskShaperEditor::showLoadedPreset()
{
    const auto& host = processor.presetHost;

    // A library row is preferred. Otherwise a row is assembled from the stored name, path and
    // author, and with no name at all the bar is left as it is.
    if (auto row = processor.sharedPresets->library.byPath(host.loadedPath))
    {
        header.getPresetBar().setLoaded(*row);
    }
    else if (!host.loadedName.empty())
    {
        tesk::db::PresetRow assembled;
        assembled.path = host.loadedPath;
        assembled.name = host.loadedName;
        assembled.author = host.loadedAuthor;
        header.getPresetBar().setLoaded(assembled);
    }
}

void TeskShaperEditor::applyBandColours(Band band)
{
    const auto accent = LF::bandAccent(band);
    const auto ink = shaper::theme::ensureContrast(accent, LF::kBackground, 3.0f);
    spectrum.setAccent(accent);
    spectrum.repaint();
    shapeStrip.setAccent(accent);
    bandRow.setAccent(accent, ink);
    header.setBand(band, accent);

    // The browser exists only while it is open, so only an open browser is recoloured.
    if (presetBrowser != nullptr)
        presetBrowser->setPalette(LF::presetBrowserPalette(accent));
}

void TeskShaperEditor::applyTheme(const shaper::theme::ThemeConfig& config)
{
    shaper::theme::applyThemeConfig(config);
    lookAndFeel.applyThemeColours();
    spectrum.setBackground(LF::kCanvasBg);
    spectrum.repaint();
    header.applyTheme();
    shapeStrip.applyTheme();
    bandRow.applyTheme();
    updatePrompt.applyTheme();

    if (presetBrowser != nullptr)
        pushBrowserTagColours();

    applyBandColours(selectedBand);
    // This tells every child that the look-and-feel changed, so views that cache colours update as
    // well.
    sendLookAndFeelChange();
    repaint();
}

void TeskShaperEditor::flushState()
{
    // copyState writes the current parameter values into the tree before copying it; only that
    // write matters, so the copy is discarded.
    [[maybe_unused]] const auto state = processor.apvts.copyState();
}

void TeskShaperEditor::toggleSelectedBandEnabled()
{
    auto* parameter = processor.apvts.getParameter(ParameterIDs::forBand(ParameterIDs::shaperEnabled, selectedBand));

    if (parameter == nullptr)
        return;

    processor.undoManager.beginNewTransaction(juce::String("Toggle ") + bandName(selectedBand) + " shaper");
    // The value flips around the midpoint: a normalised 0.7 becomes 0 and 0.2 becomes 1. The
    // gesture brackets the change as one host edit, and the flush records it in the named
    // transaction.
    const float newValue = parameter->getValue() >= 0.5f ? 0.0f : 1.0f;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(newValue);
    parameter->endChangeGesture();
    flushState();
}

//==============================================================================
void TeskShaperEditor::toggleThemePanel()
{
    if (themePanel != nullptr)
        closeThemePanel();
    else
        openThemePanel();
}

void TeskShaperEditor::openThemePanel()
{
    themePanel = std::make_unique<ShaperThemePanel>(shaper::theme::currentThemeConfig(),
                                                    *processor.sharedUpdateClient->client);
    themePanel->onChange = [this](const shaper::theme::ThemeConfig& config) { applyTheme(config); };
    // Closing goes through toggleThemePanel, so the theme is saved as on any other close.
    themePanel->onClose = [this] { toggleThemePanel(); };
    themePanel->onDownload = [this]
    {
        // The panel closes first, then the prompt's session decision is reset and ticked at once
        // rather than waiting for the next timer.
        toggleThemePanel();
        updatePrompt.resetSessionDecision();
        updatePrompt.tick();
    };
    themePanel->onSaveDefault = [this] { return processor.saveCurrentStateAsDefault(); };
    themePanel->onClearDefault = [this] { return processor.clearDefaultState(); };
    themePanel->hasDefault = [this] { return processor.hasDefaultState(); };

    addAndMakeVisible(*themePanel);
    // The panel sits on the editor itself, outside the scaled content, so it covers the window at
    // its real size.
    themePanel->setBounds(getLocalBounds());
    themePanel->grabKeyboardFocus();
}

void TeskShaperEditor::closeThemePanel()
{
    // The theme is saved on every close.
    shaper::SettingsIO::saveThemeConfig(shaper::theme::currentThemeConfig());
    retire(std::move(themePanel));
}

void TeskShaperEditor::retire(std::unique_ptr<juce::Component> panel)
{
    // The panel leaves the window at once, but deletion waits for the next message. If the editor
    // is deleted first, the SafePointer is null and the destructor has already cleared the list.
    removeChildComponent(panel.get());
    retiredPanels.push_back(std::move(panel));

    juce::MessageManager::callAsync([editor = juce::Component::SafePointer<TeskShaperEditor>(this)]
    {
        if (editor != nullptr)
            editor->retiredPanels.clear();
    });
}

void TeskShaperEditor::togglePresetPanel()
{
    if (presetBrowser != nullptr)
    {
        retire(std::move(presetBrowser));
        // Focus returns to the editor so its key shortcuts work again.
        grabKeyboardFocus();
        return;
    }

    // Opening the preset browser closes the themes panel (and saves the theme) first.
    if (themePanel != nullptr)
        closeThemePanel();

    openPresetBrowser();
}

void TeskShaperEditor::openPresetBrowser()
{
    presetBrowser = std::make_unique<tesk::ui::presets::PresetBrowser>(
        processor.sharedPresets->library, processor.presetHost,
        tesk::ui::presets::PresetBrowserCopy{"PRESETS", "Tesk Shaper"});
    presetBrowser->setPalette(LF::presetBrowserPalette(LF::bandAccent(selectedBand)));
    pushBrowserTagColours();
    presetBrowser->onClose = [this] { togglePresetPanel(); };
    presetBrowser->onPresetLoaded = [this](const tesk::db::PresetRow& row)
    {
        presetLanded(row);
        header.getPresetBar().setLoaded(row);
    };

    addAndMakeVisible(*presetBrowser);
    presetBrowser->setBounds(getLocalBounds());
    presetBrowser->focusSearch();
}

void TeskShaperEditor::pushBrowserTagColours()
{
    // The browser gets five tag colours, in this order: the three band accents, the main accent
    // and the scope detect colour.
    presetBrowser->setTagColours({LF::kAccentLow, LF::kAccentMid, LF::kAccentHigh, LF::kAccent, LF::kScopeDetect});
}

void TeskShaperEditor::presetLanded(const tesk::db::PresetRow& row)
{
    // The row is stored on the processor, so a reopened editor can show it again through
    // showLoadedPreset. The band is then reselected in case the loaded state left the current band
    // inactive.
    processor.presetHost.loadedPath = row.path;
    processor.presetHost.loadedName = row.name;
    processor.presetHost.loadedAuthor = row.author;
    reselectFromProcessor();
}

void TeskShaperEditor::initialisePreset()
{
    // Flushing before the reset records the current values in the open transaction.
    flushState();
    processor.initialiseState();
    processor.presetHost.loadedPath.clear();
    processor.presetHost.loadedName.clear();
    processor.presetHost.loadedAuthor.clear();
    header.getPresetBar().clearLoaded();
    reselectFromProcessor();
}

void TeskShaperEditor::openPresetSave(std::optional<tesk::db::PresetRow> row)
{
    if (presetBrowser == nullptr)
        togglePresetPanel();

    // This second check covers the case where toggling did not produce a browser; the save card
    // needs one.
    if (presetBrowser == nullptr)
        return;

    presetBrowser->openSaveCard(std::move(row));
}

//==============================================================================
void TeskShaperEditor::mouseDown(const juce::MouseEvent&)
{
    // Every click starts a fresh undo transaction; the flush at mouse-up records the changes made
    // during that click or drag in it.
    processor.undoManager.beginNewTransaction();
}

void TeskShaperEditor::mouseUp(const juce::MouseEvent&)
{
    flushState();
}

bool TeskShaperEditor::keyPressed(const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();

    if (!modifiers.isShiftDown() && !modifiers.isCtrlDown() && !modifiers.isAltDown() && !modifiers.isCommandDown())
        return handleUnmodifiedKey(key);

    // Modifier combinations without Command are not handled, so the key passes on.
    if (!modifiers.isCommandDown())
        return false;

    // Upper-casing makes 'z' and 'Z' match. Cmd+Y and Cmd+Shift+Z redo, and plain Cmd+Z flushes
    // then undoes.
    const auto code = juce::CharacterFunctions::toUpperCase((juce::juce_wchar)key.getKeyCode());

    if (code == 'Y' || (code == 'Z' && modifiers.isShiftDown()))
    {
        processor.undoManager.redo();
        return true;
    }

    if (code == 'Z')
    {
        flushState();
        processor.undoManager.undo();
        return true;
    }

    return false;
}

bool TeskShaperEditor::handleUnmodifiedKey(const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();

    if (code == '0')
    {
        toggleSelectedBandEnabled();
        return true;
    }

    if (code < '1' || code > '3')
        return false;

    // A band switch re-binds the band controls; in the middle of a drag that would leave
    // the dragged parameter's host gesture open for good.
    const auto band = static_cast<Band>(code - '1');

    if (!anyMouseButtonDown() && processor.isBandActive(band))
        selectBand(band);

    return true;
}

//==============================================================================
void TeskShaperEditor::paint(juce::Graphics& g)
{
    g.fillAll(LF::kBackground);
}

void TeskShaperEditor::resized()
{
    // The smaller axis ratio sets the scale, e.g. a 1530 × 993 window gives min(1.5, 1.5) = 1.5.
    // The panel stays at design size and only its transform changes; a zero-size window gives 0
    // and is skipped.
    const auto scale = std::min((float)getWidth() / (float)designWidth, (float)getHeight() / (float)designHeight);

    if (scale > 0.0f)
    {
        contentPanel.setBounds(0, 0, designWidth, designHeight);
        contentPanel.setTransform(juce::AffineTransform::scale(scale));
    }

    if (resizeCorner != nullptr)
        resizeCorner->setBounds(getWidth() - 16, getHeight() - 16, 16, 16);

    if (themePanel != nullptr)
        themePanel->setBounds(getLocalBounds());

    if (presetBrowser != nullptr)
        presetBrowser->setBounds(getLocalBounds());

    // The update prompt always covers the whole window.
    updatePrompt.setBounds(getLocalBounds());
}

void TeskShaperEditor::layoutContent()
{
    const auto bounds = contentPanel.getLocalBounds();
    // The area has 12-pixel side margins and is cut from both ends. At 1020 × 662 the header takes
    // 44, then scope 100, band row 132 and shape strip 38 with 12, 10, 10 and 10 gaps below, plus
    // 4 at the top, leaving a 996 × 302 canvas card at (12, 48).
    juce::Rectangle<int> area{bounds.getX() + 12, bounds.getY(), std::max(0, bounds.getWidth() - 24), bounds.getHeight()};

    header.setBounds(takeTop(area, 44));
    takeBottom(area, 12);
    scope.setBounds(takeBottom(area, 100));
    takeBottom(area, 10);
    bandRow.setBounds(takeBottom(area, 132));
    takeBottom(area, 10);
    shapeStrip.setBounds(takeBottom(area, 38));
    takeBottom(area, 10);
    takeTop(area, 4);
    canvasCard = area;

    // The inset is 4 on the left and top, but 12 comes off the size, leaving 8 on the right and
    // bottom. For the 996 × 302 card this gives 984 × 290, split into a 62-pixel spectrum, a
    // 1-pixel gap and a 227-pixel curve editor.
    auto inner = juce::Rectangle<int>(canvasCard.getX() + 4, canvasCard.getY() + 4, std::max(0, canvasCard.getWidth() - 12),
                                      std::max(0, canvasCard.getHeight() - 12));
    spectrum.setBounds(takeTop(inner, 62));
    takeTop(inner, 1);
    curveEditor.setBounds(inner);
}

void TeskShaperEditor::paintContent(juce::Graphics& g)
{
    const auto card = canvasCard.toFloat();
    g.fillAll(LF::kBackground);
    LF::drawCanvasCard(g, card);
    g.setColour(LF::kBorder.withAlpha(0.35f));
    // The 1-pixel line fills the gap row left under the spectrum, with the same inset and width as
    // the inner area.
    g.fillRect(card.getX() + 4.0f, (float)spectrum.getBottom(), std::max(0.0f, card.getWidth() - 12.0f), 1.0f);
}

//==============================================================================
void TeskShaperEditor::timerCallback()
{
    // A band that became inactive while selected, e.g. through a parameter change, falls back to
    // Mid.
    if (!processor.isBandActive(selectedBand))
        selectBand(Band::Mid);

    // The band's integer value indexes the engine's per-band array.
    const auto playhead = processor.engine.bands[static_cast<size_t>(selectedBand)].snapshot();
    curveEditor.setPlayhead(playhead.phase, playhead.curveValue);
    curveEditor.repaint();

    // The undo buttons are polled because the undo manager can change without a call from the
    // editor.
    header.setUndoState(processor.undoManager.canUndo(), processor.undoManager.canRedo());

    std::array<bool, 3> active{}, transient{}, enabled{};
    for (const auto band : kAllBands)
    {
        const auto i = static_cast<size_t>(band);
        active[i] = processor.isBandActive(band);
        // A band is shown as transient only while it is active.
        transient[i] = active[i] && processor.isBandTransient(band);
        enabled[i] = processor.isBandEnabled(band);
    }
    scope.refresh(active, transient, enabled);

    bandRow.tick();
    updatePrompt.tick();

    if (presetBrowser != nullptr)
        presetBrowser->tick();

    header.tick();
}

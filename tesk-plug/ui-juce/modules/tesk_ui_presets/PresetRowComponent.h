#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <preset_store.h>

#include <memory>
#include <vector>

namespace tesk::ui::presets
{
class PresetBrowser;

/** One 48 px row of the preset browser's result list (PresetBrowser::RowComponent): the
    preset's name, a FACTORY badge for factory presets, the author, and the preset's tags
    as chips at the right, last tag first, within the right half of the row. A tag whose
    chip would pass that half is left out, while a shorter earlier one may still show.
    A click selects the row, a double-click loads it, a click on a chip filters by its tag.

    The list reuses a row for whatever it shows there later; chips are remade only when
    the row's tags change. */
class PresetRowComponent : public juce::Component
{
public:
    explicit PresetRowComponent(PresetBrowser& owner);
    ~PresetRowComponent() override;

    /** Shows `newRow` as row `index` of the results. */
    void update(int index, const tesk::db::PresetRow& newRow, bool isSelected);

    /** Places the chips right-aligned from the last tag, hiding those that do not fit. */
    void layoutChips();

    const tesk::db::PresetRow& shownRow() const noexcept { return row; }
    int shownIndex() const noexcept { return rowIndex; }
    const std::vector<std::unique_ptr<juce::TextButton>>& chipButtons() const noexcept { return chips; }

    void mouseDown(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    void resized() override;

private:
    void rebuildChips();
    void recolourChips();
    void deleteChips();

    PresetBrowser& owner;
    int rowIndex = -1;
    tesk::db::PresetRow row;
    bool selected = false;
    std::vector<std::unique_ptr<juce::TextButton>> chips;
};
} // namespace tesk::ui::presets

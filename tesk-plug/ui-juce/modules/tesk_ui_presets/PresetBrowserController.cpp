/*
 * Drives the browser's search, selection and status state from the owner's timer, leaving all
 * drawing to virtual hooks that the browser implements. tick polls the library, lets an armed
 * delete and a temporary status expire, and follows the scan. It then re-runs the search once a
 * typed query's delay has passed or the library's change counter has moved. refreshNow queries
 * rows and tag counts with one query and stores them with the counter value it read first. It then
 * tells the view: results, then selection, then repaint. Selections pushed into the list run under
 * a flag, so the list's echoing selectedRowsChanged does not rewrite the model.
 */
#include "PresetBrowserController.h"

#include <algorithm>

namespace tesk::ui::presets
{
namespace
{

const juce::String& separator()
{
    // Built once and shared by reference between the parts of scanLine.
    static const juce::String text = juce::String::fromUTF8("  \xc2\xb7  ");
    return text;
}

juce::String decimal(std::uint64_t value)
{
    return juce::String(static_cast<juce::uint64>(value));
}

class ScopedFlag
{
public:
    // Raises the flag for the guard's lifetime and lowers it again on destruction, also when
    // showSelection throws.
    explicit ScopedFlag(bool& flagToSet) : flag(flagToSet) { flag = true; }
    ~ScopedFlag() { flag = false; }

    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& flag;
};

} // namespace

PresetBrowserController::PresetBrowserController(tesk::db::PresetLibrary& libraryToUse,
                                                 PresetHost& hostToUse,
                                                 Clock clockToUse)
    : library(libraryToUse),
      host(hostToUse),
      clock(clockToUse ? std::move(clockToUse) : Clock([] { return juce::Time::currentTimeMillis(); }))
{
}

juce::int64 PresetBrowserController::now() const
{
    return clock();
}

void PresetBrowserController::tick()
{
    library.poll();
    const auto time = now();

    // Zero means "not armed"; expiry needs the time strictly past the deadline.
    if (deleteArmedUntil != 0 && time > deleteArmedUntil)
    {
        deleteArmedUntil = 0;
        deleteDisarmed();
    }

    if (statusUntil != 0 && time > statusUntil)
    {
        statusUntil = 0;
        repaintStatus();
    }

    const auto scan = library.scanStatus();
    if (scan.running != lastScanRunning || scan.filesSeen != lastFilesSeen)
    {
        lastScanRunning = scan.running;
        lastFilesSeen = scan.filesSeen;
        // Once the scan has stopped, the total is re-read and tagged with the current counter, so
        // the next refreshNow skips counting for that generation.
        if (! scan.running)
            readTotalCount(library.changeCounter.load());
        repaintStatus();
    }

    refreshIfNeeded(time);
}

void PresetBrowserController::refreshIfNeeded(juce::int64 time)
{
    // A search is due when nothing was ever loaded, or when the query is dirty and its delay
    // deadline has been reached.
    const auto searchDue = ! model.loaded || (model.dirty && time >= model.dueAt);
    const auto libraryChanged = library.changeCounter.load() != model.libraryGeneration;
    // A running scan changes the index with every batch it writes, many times a second;
    // searching after each would stall the editor and slow the scan. The results follow
    // it once per interval, and its end at once (its last batch lands before it stops).
    const auto followChange = libraryChanged
                              && (! lastScanRunning || time - lastRefreshAt >= kScanRefreshIntervalMs);

    if (searchDue || followChange)
        refreshNow();
}

void PresetBrowserController::searchPendingNow()
{
    // Skips the typing delay, so Return searches what was typed even before tick would have.
    if (! model.loaded || model.dirty)
        refreshNow();
}

void PresetBrowserController::refreshNow()
{
    // Read first: a change that lands while the queries run leaves the model
    // behind the counter, so the next tick searches again.
    const auto generation = library.changeCounter.load();
    lastRefreshAt = now();

    const auto query = model.searchQuery();
    auto rows = library.search(query);
    auto tags = library.tagCounts(query);
    // The number of presets changes only with the library, which then moves its counter: a
    // search for other words or tags leaves it as it is (and the count takes as long as the
    // search on a large library).
    if (countedGeneration != generation)
        readTotalCount(generation);

    // Storing generation lets refreshIfNeeded compare it against the counter and search again
    // after any later change.
    model.setResults(std::move(rows), std::move(tags), generation);

    resultsChanged();
    syncListSelection();
    repaintBrowser();
}

void PresetBrowserController::readTotalCount(std::uint64_t generation)
{
    totalCount = library.count();
    countedGeneration = generation;
}

void PresetBrowserController::searchTextChanged(const juce::String& text)
{
    // Only records the query and the time; the search itself runs from tick once the model's
    // deadline passes.
    model.setQuery(text.toStdString(), now());
}

void PresetBrowserController::toggleTagFilter(std::string tag)
{
    model.toggleTag(std::move(tag));
    // A tag click searches at once without the typing delay, then hands focus back to the search
    // box.
    refreshNow();
    focusSearchBox();
}

void PresetBrowserController::moveSelection(int delta)
{
    if (model.rows.empty())
    {
        model.selected = -1;
        showSelectionQuietly(-1);
        return;
    }

    // Widened to 64 bits so a large delta cannot overflow; for example, with 5 rows, selection 3
    // and delta +10 the target is 13 and is clamped to 4. With no selection, any delta lands on
    // row 0.
    const auto last = static_cast<std::int64_t>(model.rows.size()) - 1;
    const auto target = model.selectedRow() == nullptr ? std::int64_t{0}
                                                       : static_cast<std::int64_t>(model.selected) + delta;
    model.selected = static_cast<int>(std::clamp<std::int64_t>(target, 0, last));
    showSelectionQuietly(model.selected);
}

void PresetBrowserController::syncListSelection()
{
    showSelectionQuietly(model.selectedRow() == nullptr ? -1 : model.selected);
}

void PresetBrowserController::selectedRowsChanged(int row)
{
    // Ignores the echo of selections the controller pushed itself through showSelectionQuietly.
    if (suppressSelectionEvents)
        return;

    // A negative row (deselection) keeps the model's selection; a row past the results is clamped
    // to the last row.
    if (row >= 0)
        model.selected = model.rows.empty() ? -1 : std::min(row, static_cast<int>(model.rows.size()) - 1);

    focusSearchBox();
}

void PresetBrowserController::showSelectionQuietly(int row)
{
    const ScopedFlag quiet(suppressSelectionEvents);
    showSelection(row);
}

void PresetBrowserController::setStatus(const juce::String& text, bool isError)
{
    statusText = text;
    statusIsError = isError;
    // The message holds for kStatusShowMs; tick then clears statusUntil and repaints the status,
    // which falls back to the scan line.
    statusUntil = now() + kStatusShowMs;
    repaintStatus();
}

PresetBrowserController::StatusLine PresetBrowserController::statusLine() const
{
    if (now() < statusUntil)
        return {statusText, true, statusIsError};
    return {scanLine(), false, false};
}

juce::String PresetBrowserController::scanLine() const
{
    const auto scan = library.scanStatus();

    juce::String line;
    if (scan.running)
        line = juce::String::fromUTF8("Scanning\xe2\x80\xa6  ") + decimal(scan.filesSeen) + " found";
    else
        line = juce::String(static_cast<juce::int64>(totalCount)) + (totalCount == 1 ? " preset" : " presets");

    // "shown" appears only while words or tags filter the results.
    if (! model.query.empty() || ! model.activeTags.empty())
        line << separator() << decimal(model.rows.size()) << " shown";

    // The scan's last message appears only after the scan has ended, passed through
    // text::fromOutside.
    if (! scan.lastMessage.empty() && ! scan.running)
        line << separator() << tesk::ui::text::fromOutside(scan.lastMessage);

    return line;
}

std::vector<std::string> PresetBrowserController::knownTags() const
{
    std::vector<std::string> tags;
    // An empty query asks for the tag counts of the whole library, not of the current results.
    for (auto& counted : library.tagCounts(tesk::db::PresetQuery{}))
        tags.push_back(std::move(counted.tag));
    return tags;
}

std::optional<juce::Colour> PresetBrowserController::tagColour(const std::string& tag) const
{
    if (tagColours.empty())
        return std::nullopt;
    // The same tag always maps to the same colour while the list is unchanged; with no colours
    // set, nullopt tells callers to use the plain chip colours.
    return tagColours[static_cast<std::size_t>(tagHash(tag) % tagColours.size())];
}

void PresetBrowserController::setTagColours(std::vector<juce::Colour> colours)
{
    tagColours = std::move(colours);
    tagColoursChanged();
}

} // namespace tesk::ui::presets

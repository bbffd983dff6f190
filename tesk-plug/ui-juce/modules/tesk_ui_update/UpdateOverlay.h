#pragma once

#include "UpdateClient.h"
#include "UpdateOverlayColours.h"

#include <tesk_ui_kit/tesk_ui_kit.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tesk::ui::update
{
/** The download link of `info` for the platform this build runs on: linuxDownloadUrl on
    Linux, windowsDownloadUrl on Windows, macDownloadUrl on macOS. */
const std::string& downloadUrlForThisPlatform(const VersionInfo& info);

/** A link from the update service as text, when it may be opened: exactly the bytes the
    service sent (valid UTF-8) and accepted by links::isSafeWebLink. Anything else counts
    as no link. */
std::optional<juce::String> usableLink(const std::string& link);

/** The update card: a scrim over the whole overlay and, centred on it, a card with the
    release title, the current and the new version, the scrolling release notes and the
    buttons DOWNLOAD, WATCH VIDEO, LATER and SKIP VERSION. UpdatePrompt owns one; it is
    usable on its own (setUpdate, then onExit).

    DOWNLOAD and WATCH VIDEO open their links in the web browser and keep the card. The
    links come from the network, so each is judged by usableLink first: a refused link
    counts as no link (DOWNLOAD disabled, WATCH VIDEO hidden). LATER, Escape
    and a press outside the card exit with `later`; SKIP VERSION with `skipVersion`.

    Colours: the ids of ColourIds, through col() and its fallback chain. Fonts: the
    overlay font lookup of the card's look-and-feel (OverlayFontMethods). */
class UpdateOverlay : public tesk::ui::ThemedOverlay
{
public:
    using ColourIds = UpdateOverlayColourIds;

    enum class Exit
    {
        later = 0,
        skipVersion = 1,
    };

    /** The release notes, word-wrapped at the component's width. */
    class NotesBody : public juce::Component
    {
    public:
        juce::String text;
        juce::Font font;
        juce::Colour colour;

        /** The height of the laid-out notes at `width`. */
        float measureHeight(float width) const;

        void paint(juce::Graphics&) override;

    private:
        juce::AttributedString attributed() const;
    };

    UpdateOverlay();
    ~UpdateOverlay() override;

    /** Called with how the user left the card; set by the owner. */
    std::function<void(Exit)> onExit;

    /** How DOWNLOAD and WATCH VIDEO open a link: the kit's links::openWebLink, which
        refuses unsafe links and never starts a shell. Tests put a recorder here. */
    std::function<bool(const juce::String&)> openLink = tesk::ui::links::openWebLink;

    /** Shows `version` against the running `current` version (empty: not shown). */
    void setUpdate(const VersionInfo& version, const std::string& current);

    /** Calls onExit with `how` when it is set. */
    void exit(Exit how);

    /** The card: 500 x 320 px centred, kept 8 px inside the overlay, smaller when the
        overlay is under 516 x 336 px. */
    juce::Rectangle<int> cardBounds() const;

    /** The texts the card shows: "UPDATE AVAILABLE" in the header strip, the title (the
        release title or a default, upper case) and the version line. */
    static juce::String headerText();
    juce::String titleText() const;
    juce::String versionLineText() const;

    void mouseDown(const juce::MouseEvent&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void paint(juce::Graphics&) override;
    void resized() override;

    // The children, reachable for the owner's layout checks and tests; only the card
    // changes them.
    juce::Viewport viewport;
    NotesBody notes;
    juce::TextButton download{"DOWNLOAD"};
    juce::TextButton watchVideo{"WATCH VIDEO"};
    juce::TextButton later{"LATER"};
    juce::TextButton skipVersion{"SKIP VERSION"};

private:
    static constexpr int kScrollBarThickness = 8;

    void repushWidgetColours() override;
    void layoutNotes();
    juce::Font textFont(float height, bool bold) const;
    int buttonWidth(const juce::TextButton& button) const;
    void openIfSafe(const std::string& link);

    VersionInfo info;
    juce::String currentVersion;
    tesk::ui::NeoLookAndFeel neo;
    std::vector<std::unique_ptr<tesk::ui::ButtonPopAnimation>> pops;
};
} // namespace tesk::ui::update

#pragma once

#include <tesk_ui_presets/tesk_ui_presets.h>

#include <juce_gui_basics/juce_gui_basics.h>

enum class Band : int;

/** The editor's look: flat widgets with hard offset shadows, drawn in the editor's colour
    roles. The roles are process-wide: the theme system (shaper::theme) rewrites them and
    every editor view reads them when it paints. applyThemeColours copies them into this
    look-and-feel's colour table, where JUCE's widgets and the framework's overlays (preset
    bar, preset browser, update prompt, through the base overlay ids) find them.
    Message thread only. */
class TeskShaperLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // The colour roles, at their values before any theme is applied.
    inline static juce::Colour kBackground{0xff141414u};  ///< editor background, window background
    inline static juce::Colour kSurface{0xfff8f5f0u};     ///< face of rotary knobs
    inline static juce::Colour kBorder{0xff000000u};      ///< hard outlines
    inline static juce::Colour kAccent{0xffff006eu};      ///< general accent, highlighted menu item
    inline static juce::Colour kAccentInk{0xffff006eu};   ///< accent as ink on the background
    inline static juce::Colour kTextPrimary{0xffedededu}; ///< labels, combo boxes, menu items
    inline static juce::Colour kTextMuted{0xff888888u};   ///< secondary text and captions
    inline static juce::Colour kCanvasBg{0xff0a0a0au};    ///< canvases: curve, spectrum, scope, detector
    inline static juce::Colour kGrid{0xff222222u};        ///< grid lines, menu separators
    inline static juce::Colour kPanel{0xff1e1e1eu};       ///< panels, combo box and menu background
    inline static juce::Colour kPanelRaised{0xff252525u}; ///< raised panel areas
    inline static juce::Colour kPanelBorder{0xff383838u}; ///< panel outlines
    inline static juce::Colour kTrack{0xff444444u};       ///< slider tracks, rotary outline arc
    inline static juce::Colour kTextBody{0xffccccccu};    ///< body text
    inline static juce::Colour kAccentDim{0xff7a0034u};   ///< dimmed accent
    inline static juce::Colour kError{0xffff6666u};       ///< error text
    inline static juce::Colour kShadow{0xff000000u};      ///< hard drop shadows
    inline static juce::Colour kPopout{0xff32323au};      ///< pop-out surfaces: canvas card, chips, header
    inline static juce::Colour kPopoutInk{0xfff5f5f7u};   ///< ink on kPopout
    inline static juce::Colour kInk{0xffedededu};         ///< ink on the canvas
    inline static juce::Colour kPlayhead{0xffedededu};    ///< the curve editor's playhead
    inline static juce::Colour kScopeInput{0xff4a4a4au};  ///< scope input trace
    inline static juce::Colour kScopeDetect{0xffffb020u}; ///< detector marks; fifth preset-tag colour
    inline static juce::Colour kAccentLow{0xff1a73ffu};   ///< the Low band's accent
    inline static juce::Colour kAccentMid{0xffff2d78u};   ///< the Mid band's accent
    inline static juce::Colour kAccentHigh{0xff00cc44u};  ///< the High band's accent

    /** Applies the roles' present values (applyThemeColours). */
    TeskShaperLookAndFeel();
    ~TeskShaperLookAndFeel() override;

    /** Writes the roles into this look-and-feel's colour table: JUCE's slider, label,
        combo box, popup menu, toggle and window ids, and the twelve base overlay ids.
        Run it after every theme change, then send a look-and-feel change. */
    void applyThemeColours();

    /** The accent role of a band: kAccentLow, kAccentHigh, or kAccentMid for any other value. */
    static juce::Colour bandAccent(Band band);

    /** A pop-out card over `bounds` with a canvas inside: a kShadow shadow 4 px right and
        down, a kPopout face 4 px smaller than the bounds outlined 2 px in kBorder, and a
        kCanvasBg canvas inset 4 px into the face (the scope, the editor's canvas card). */
    static void drawCanvasCard(juce::Graphics&, juce::Rectangle<float> bounds);

    /** The editor's text face: the kit's body family at `height`, "Bold" or "Regular". */
    static juce::Font font(float height, bool bold);

    /** True when the button's "neoFlat" property asks for a flat button (no offset,
        shadow or outline). */
    static bool isFlat(const juce::Button& button);

    /** The preset browser's palette in the editor's roles, with `accent` for its accent,
        selection and active chips. */
    static tesk::ui::presets::PresetBrowserPalette presetBrowserPalette(juce::Colour accent);

    /** The kit's typeface for the body and title families (tesk::ui::fonts::typefaceFor),
        so a font resolved by name keeps its fallback faces while this is the default
        look-and-feel; JUCE's for every other family. */
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font&) override;

    /** The pointing hand over enabled buttons that keep the normal cursor. */
    juce::MouseCursor getMouseCursorFor(juce::Component&) override;

    /** A face in buttonColourId (buttonOnColourId when toggled on), darker while down,
        brighter while highlighted. Unless flat, outlined in kBorder and offset down-right
        by 10 % of the height (1..2 px); a highlighted, enabled button that is not down
        lifts to the top-left over a kShadow shadow. The given colour is not used. */
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** Bold, 10 px below a button height of 27, else 12 px. */
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;

    /** Up to two lines fitted on the face, in textColourOnId or textColourOffId (alpha
        0.4 when disabled). */
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;

    /** A power-symbol glyph in tickColourId when on, kTextMuted when off; no text. */
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;

    /** Flat items: a kAccent fill when highlighted with the ink raised to 4.5:1 on it,
        45 % alpha when disabled; icons are not drawn. */
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;

    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;

    /** 10 px bold for every label, whatever font the label carries. */
    juce::Font getLabelFont(juce::Label&) override;

    /** Outline and value arcs in the slider's rotary colours around a kSurface knob with a
        kBorder outline and pointer. */
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
};

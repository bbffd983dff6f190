#include "tesk_ui_kit.h"

#include "Contrast.cpp"
#include "OverlayColours.cpp"
#include "ThemedOverlay.cpp"
#if JUCE_LINUX
    #include "FreeTypeFace.cpp"
    #include "InstalledFaces.cpp"
    #include "FallbackTypeface.cpp"
#endif
#include "Fonts.cpp"
#include "Icons.cpp"
#include "IconButton.cpp"
#include "OverlayFontMethods.cpp"
#include "ButtonPopAnimation.cpp"
#include "NeoLookAndFeel.cpp"
#include "SafeLinks.cpp"
#include "OutsideText.cpp"

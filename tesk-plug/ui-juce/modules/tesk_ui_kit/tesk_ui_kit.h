/*
  BEGIN_JUCE_MODULE_DECLARATION

   ID:                 tesk_ui_kit
   vendor:             tesk
   version:            2026.09.170
   name:               Tesk look-and-feel kit
   description:        The framework overlays' look: neo buttons and their animation, fonts, icons, contrast
  helpers, overlay colours, safe link opening license:            Proprietary dependencies: juce_gui_basics

  END_JUCE_MODULE_DECLARATION
*/

#pragma once

/** The look shared by the framework's overlays and the pieces the editor borrows from it:
    - Contrast.h: contrastRatio, readableInk, ensureContrast (the one implementation);
    - OverlayColours.h, ThemedOverlay.h: the overlay colour ids, their fallback chain and
      the re-colouring base class of the update card, preset browser and preset bar;
    - Fonts.h, OverlayFontMethods.h: the embedded title face, the body family, and the
      overlay font lookup; KitTypefaces.h: the faces behind both, released when JUCE shuts
      down; on Linux FallbackTypeface.h (with FreeTypeFace.h, InstalledFaces.h and
      JuceFontFolders.h): the typeface behind both that draws every character;
    - Icons.h, IconButton.h: SVG icons recoloured to an ink, and the button that shows one;
    - NeoLookAndFeel.h, ButtonPopAnimation.h: neo buttons and their hover and press motion;
    - SafeLinks.h: the only way to open a web link or show a folder;
    - OutsideText.h: the only way bytes from outside become a juce::String. */

#include <juce_gui_basics/juce_gui_basics.h>

#include "Contrast.h"
#include "OverlayColours.h"
#include "ThemedOverlay.h"
#if JUCE_LINUX
    #include "FreeTypeFace.h"
    #include "JuceFontFolders.h"
    #include "InstalledFaces.h"
    #include "FallbackTypeface.h"
#endif
#include "Fonts.h"
#include "KitTypefaces.h"
#include "Icons.h"
#include "IconButton.h"
#include "OverlayFontMethods.h"
#include "ButtonPopAnimation.h"
#include "NeoLookAndFeel.h"
#include "SafeLinks.h"
#include "OutsideText.h"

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

#include <juce_gui_basics/juce_gui_basics.h>

#include "Contrast.h"
#include "OverlayColours.h"
#include "ThemedOverlay.h"
#include "Fonts.h"
#include "Icons.h"
#include "OverlayFontMethods.h"
#include "ButtonPopAnimation.h"
#include "NeoLookAndFeel.h"
#include "SafeLinks.h"

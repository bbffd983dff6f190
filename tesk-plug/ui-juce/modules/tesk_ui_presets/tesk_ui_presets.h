/*
  BEGIN_JUCE_MODULE_DECLARATION

   ID:                 tesk_ui_presets
   vendor:             tesk
   version:            2026.09.170
   name:               Tesk preset UI
   description:        Preset browser, preset bar and tag editor, and the preset library's file system on JUCE files
   license:            Proprietary
   dependencies:       juce_core juce_graphics juce_gui_basics tesk_ui_kit

  END_JUCE_MODULE_DECLARATION
*/

#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include "JuceFileSystem.h"
#include "ProductConfig.h"
#include "PresetHost.h"
#include "PresetBrowserModel.h"
#include "PresetBrowserController.h"
#include "PresetBrowserColours.h"
#include "PresetBarColours.h"
#include "PresetTexts.h"
#include "ChipLookAndFeel.h"
#include "TagEditor.h"
#include "PresetBarModel.h"
#include "PresetBar.h"
#include "PresetRowComponent.h"
#include "PresetChipFlow.h"
#include "PresetSaveCard.h"
#include "PresetBrowser.h"

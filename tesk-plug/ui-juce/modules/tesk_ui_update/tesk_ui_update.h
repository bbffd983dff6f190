/*
  BEGIN_JUCE_MODULE_DECLARATION

   ID:                 tesk_ui_update
   vendor:             tesk
   version:            2026.09.170
   name:               Tesk update prompt and client
   description:        Update check against the maker's service, and the prompt that offers it
   license:            Proprietary
   dependencies:       juce_gui_basics tesk_ui_kit

  END_JUCE_MODULE_DECLARATION
*/

#pragma once

#include "IgnoredVersionStore.h"
#include "UpdateClient.h"
#include "Fetcher.h"
#include "GorveltUpdateClient.h"
#include "UpdateResponse.h"
#include "NetFetcher.h"
#include "UpdateOverlayColours.h"
#include "UpdatePromptModel.h"
#include "UpdateOverlay.h"
#include "UpdatePrompt.h"

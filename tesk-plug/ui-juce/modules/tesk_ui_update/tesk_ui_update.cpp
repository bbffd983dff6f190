#include "tesk_ui_update.h"

#include "UpdateResponse.cpp"
#include "GorveltUpdateClient.cpp"
#include "NetFetcher.cpp"
#include "UpdateOverlayColours.cpp"
#include "UpdatePromptModel.cpp"
#include "UpdateOverlay.cpp"
#include "UpdatePrompt.cpp"

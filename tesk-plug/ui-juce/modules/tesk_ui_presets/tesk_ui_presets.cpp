#include "tesk_ui_presets.h"

#include "JuceFileSystem.cpp"
#include "ProductConfig.cpp"
#include "PresetBrowserModel.cpp"
#include "PresetBrowserController.cpp"
#include "PresetBrowserColours.cpp"
#include "PresetBarColours.cpp"

#include "tesk_ui_presets.h"

#include "JuceFileSystem.cpp"
#include "ProductConfig.cpp"
#include "PresetBrowserColours.cpp"
#include "PresetBarColours.cpp"

#include "tesk_ui_update.h"

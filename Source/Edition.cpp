/*
 * Reports the edition chosen by the build's TESK_SHAPER_MIDI_EDITION macro.
 */
#include "Edition.h"

#ifndef TESK_SHAPER_MIDI_EDITION
#error "TESK_SHAPER_MIDI_EDITION must be set to 0 or 1 by the build"
#endif

bool shaper::isMidiEdition() noexcept
{
    return TESK_SHAPER_MIDI_EDITION != 0;
}

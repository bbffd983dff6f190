#pragma once

// The two built LV2 editions, for the tests that load them.

#include <ostream>

struct LV2Edition
{
    const char* name;
    const char* library;
    const char* uri;
};

inline void PrintTo(const LV2Edition& edition, std::ostream* out)
{
    *out << edition.name;
}

inline const LV2Edition lv2Editions[] = {
    {"Effect", TESK_LV2_EFFECT_LIBRARY, TESK_LV2_EFFECT_URI},
    {"Midi", TESK_LV2_MIDI_LIBRARY, TESK_LV2_MIDI_URI},
};

#pragma once

namespace shaper
{
/** True in the MIDI edition ("Tesk Shaper MIDI"), false in the effect edition. Each edition
    compiles its own definition; everything else is shared. */
bool isMidiEdition() noexcept;
} // namespace shaper

#pragma once

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <mutex>

namespace tesk::ui::fonts
{
/** The kit's typefaces, each made on first use and released with JUCE's other
    DeletedAtShutdown objects when JUCE shuts down (the last ScopedJuceInitialiser_GUI goes,
    as a plug-in's wrapper does before its library is unloaded). Their outline caches then go
    before JUCE's leak detectors count, and their fontconfig character sets before a host's
    FcFini(). JUCE's own caches, also deleted then, drop the references they hold. Asked for
    again after a shutdown, while JUCE is initialised anew, the typefaces are made again.
    Thread-safe. */
class KitTypefaces : private juce::DeletedAtShutdown
{
public:
    ~KitTypefaces() override;

    /** The embedded title face; on Linux it falls back to the installed fonts. */
    juce::Typeface::Ptr title();

    /** The body face on Linux (null elsewhere), named `name`. */
    juce::Typeface::Ptr body(bool bold, const juce::String& name);

    JUCE_DECLARE_SINGLETON(KitTypefaces, false)

private:
    KitTypefaces() = default;

    std::mutex lock;
    juce::Typeface::Ptr titleFace, regularFace, boldFace;
    bool titleMade = false, regularMade = false, boldMade = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KitTypefaces)
};
} // namespace tesk::ui::fonts

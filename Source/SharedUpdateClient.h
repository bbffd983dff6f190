#pragma once

#include <juce_core/juce_core.h>
#include <tesk_ui_update/GorveltUpdateClient.h>

#include <memory>

namespace shaper
{
/** Process-wide holder of the update client, shared by every instance of this binary
    through juce::SharedResourcePointer. No check starts here: the editor asks for one. */
struct SharedUpdateClient
{
    SharedUpdateClient();

    std::unique_ptr<tesk::ui::update::GorveltUpdateClient> client;

    JUCE_DECLARE_NON_COPYABLE(SharedUpdateClient)
};
} // namespace shaper

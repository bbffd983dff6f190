// Any bytes as the text of a state: refused, or read, written again and migrated. What
// JUCE writes of an accepted state must pass the check again.

#include "SafeXml.h"
#include "StateMigration.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto xml = shaper::SafeXml::parse(text);

    if (xml == nullptr)
        return 0;

    auto tree = juce::ValueTree::fromXml(*xml);
    const auto written = tree.createXml()->toString(juce::XmlElement::TextFormat().singleLine()).toStdString();

    if (written.size() <= shaper::SafeXml::kMaxBytes && shaper::SafeXml::check(written).failed())
        std::abort();

    shaper::state::replaceUnreadableNumbers(tree);
    shaper::state::migrate(tree);
    shaper::state::removeNonFiniteValues(tree);
    shaper::state::selectedBandOf(tree);

    for (const auto& child : tree)
        static_cast<void>(static_cast<double>(child.getProperty(shaper::state::kValueProp)));

    return 0;
}

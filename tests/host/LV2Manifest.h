#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** What an LV2 host learns from a built bundle's Turtle files, read with lilv: the plug-in's
    ports, its parameters with their ranges and scale points, its presets and its maker. */
class LV2Manifest
{
public:
    enum class PortKind
    {
        audio,
        control,
        atom,
        other
    };

    struct Port
    {
        uint32_t index = 0;
        std::string symbol;
        PortKind kind = PortKind::other;
        bool input = false;
        bool connectionOptional = false;
        bool sideChain = false;
        std::string group;
        float defaultValue = 0.0f;
        std::vector<std::string> supports; // atom:supports, the event types an atom port takes
        uint32_t minimumSize = 0;          // rsz:minimumSize in bytes, 0 when not given
    };

    struct ScalePoint
    {
        std::string label;
        float value = 0.0f;
    };

    struct Parameter
    {
        std::string uri;
        float minimum = 0.0f;
        float maximum = 0.0f;
        bool enumeration = false;
        std::vector<ScalePoint> scalePoints;
    };

    /** Reads the bundle folder as a host would; everything is read here, lilv is not kept. */
    LV2Manifest(const std::string& bundleFolder, const std::string& pluginUri);

    /** Empty when the bundle was read and holds the plug-in. */
    const std::string& error() const { return failure; }

    const std::vector<Port>& ports() const { return portList; }
    const Port* findPort(const std::string& symbol) const;

    /** The parameters the plug-in lists as writable. */
    const std::vector<Parameter>& parameters() const { return parameterList; }

    std::vector<std::string> presetLabels() const { return presets; }

    /** The maker's foaf:mbox, when the manifest names one. */
    std::optional<std::string> makerMailbox() const { return mailbox; }

private:
    std::string failure;
    std::vector<Port> portList;
    std::vector<Parameter> parameterList;
    std::vector<std::string> presets;
    std::optional<std::string> mailbox;
};

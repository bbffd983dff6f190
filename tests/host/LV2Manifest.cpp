/*
 * Reads a plug-in's description from its LV2 bundle with lilv into plain fields. The constructor
 * loads the bundle into a fresh world, finds the plug-in by URI, and fills the port list, the
 * writable parameters, the preset labels and the author email before the world is freed.
 * Vocabulary builds the URI nodes it queries once per world. The Node, Nodes and world deleters
 * free the owned lilv objects when they leave scope, including on the early return. text and
 * number turn a missing or non-numeric node into an empty string or a fallback.
 */
#include "LV2Manifest.h"

// The lilv that JUCE compiles into its LV2 hosting (LV2_SDK), which the tests link anyway.
#include <lilv/lilv.h>

#include <memory>

namespace
{
constexpr const char* lv2Core = "http://lv2plug.in/ns/lv2core#";

struct NodeDeleter
{
    void operator()(LilvNode* node) const { lilv_node_free(node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

struct NodesDeleter
{
    void operator()(LilvNodes* nodes) const { lilv_nodes_free(nodes); }
};
using Nodes = std::unique_ptr<LilvNodes, NodesDeleter>;

struct WorldDeleter
{
    void operator()(LilvWorld* world) const { lilv_world_free(world); }
};

// Copies the node's string so the result outlives the node; a null node, which lilv returns when a
// property is missing, gives an empty string.
std::string text(const LilvNode* node)
{
    return node != nullptr ? lilv_node_as_string(node) : std::string();
}

// Only float and int literals count as numbers; a missing node, or one of another type such as a
// string, gives the fallback, which is 0 unless the caller passes one.
float number(const LilvNode* node, float fallback = 0.0f)
{
    if (node == nullptr || ! (lilv_node_is_float(node) || lilv_node_is_int(node)))
        return fallback;

    return lilv_node_as_float(node);
}

/** The URIs the reader asks about, made once per world. */
struct Vocabulary
{
    explicit Vocabulary(LilvWorld* w)
        : world(w)
    {
    }

    // Each call makes a new node that the returned Node owns.
    Node uri(const std::string& value) const { return Node(lilv_new_uri(world, value.c_str())); }
    Node core(const char* name) const { return uri(std::string(lv2Core) + name); }

    // Members are initialised in declaration order, so world must stay above the nodes: their
    // initialisers call core() and uri(), which read it.
    LilvWorld* world;
    Node audioPort = core("AudioPort");
    Node controlPort = core("ControlPort");
    Node inputPort = core("InputPort");
    Node connectionOptional = core("connectionOptional");
    Node isSideChain = core("isSideChain");
    Node enumeration = core("enumeration");
    Node portProperty = core("portProperty");
    Node minimum = core("minimum");
    Node maximum = core("maximum");
    Node scalePoint = core("scalePoint");
    Node atomPort = uri("http://lv2plug.in/ns/ext/atom#AtomPort");
    Node supports = uri("http://lv2plug.in/ns/ext/atom#supports");
    Node minimumSize = uri("http://lv2plug.in/ns/ext/resize-port#minimumSize");
    Node group = uri("http://lv2plug.in/ns/ext/port-groups#group");
    Node writable = uri("http://lv2plug.in/ns/ext/patch#writable");
    Node preset = uri("http://lv2plug.in/ns/ext/presets#Preset");
    Node label = uri("http://www.w3.org/2000/01/rdf-schema#label");
    Node value = uri("http://www.w3.org/1999/02/22-rdf-syntax-ns#value");
};

// Checked in the order audio, control, atom; a port typed as none of these is reported as other.
LV2Manifest::PortKind kindOf(const LilvPlugin* plugin, const LilvPort* port, const Vocabulary& words)
{
    if (lilv_port_is_a(plugin, port, words.audioPort.get()))
        return LV2Manifest::PortKind::audio;
    if (lilv_port_is_a(plugin, port, words.controlPort.get()))
        return LV2Manifest::PortKind::control;
    if (lilv_port_is_a(plugin, port, words.atomPort.get()))
        return LV2Manifest::PortKind::atom;
    return LV2Manifest::PortKind::other;
}

std::vector<LV2Manifest::Port> readPorts(const LilvPlugin* plugin, const Vocabulary& words)
{
    std::vector<LV2Manifest::Port> ports;

    for (uint32_t i = 0, n = lilv_plugin_get_num_ports(plugin); i < n; ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index(plugin, i);
        LV2Manifest::Port info;
        info.index = i;
        info.symbol = text(lilv_port_get_symbol(plugin, port));
        info.kind = kindOf(plugin, port, words);
        info.input = lilv_port_is_a(plugin, port, words.inputPort.get());
        info.connectionOptional = lilv_port_has_property(plugin, port, words.connectionOptional.get());
        info.sideChain = lilv_port_has_property(plugin, port, words.isSideChain.get());
        // lilv_port_get gives a new node or null; wrapping it in Node frees it once text has
        // copied it, and a port with no group gets an empty string.
        info.group = text(Node(lilv_port_get(plugin, port, words.group.get())).get());
        info.minimumSize =
            static_cast<uint32_t>(number(Node(lilv_port_get(plugin, port, words.minimumSize.get())).get()));

        const Nodes supported(lilv_port_get_value(plugin, port, words.supports.get()));
        LILV_FOREACH (nodes, it, supported.get())
            info.supports.push_back(text(lilv_nodes_get(supported.get(), it)));

        LilvNode* defaultValue = nullptr;
        // Only the default is asked for, and the nulls skip the minimum and maximum; the returned
        // node belongs to the caller and is freed by wrapping it in Node.
        lilv_port_get_range(plugin, port, &defaultValue, nullptr, nullptr);
        info.defaultValue = number(Node(defaultValue).get());

        ports.push_back(std::move(info));
    }

    return ports;
}

LV2Manifest::Parameter readParameter(const LilvNode* parameter, const Vocabulary& words)
{
    auto* world = words.world;
    LV2Manifest::Parameter info;
    info.uri = text(parameter);
    // A parameter without a stated minimum or maximum gets 0 for it, so one with no range reads as
    // 0 to 0.
    info.minimum = number(Node(lilv_world_get(world, parameter, words.minimum.get(), nullptr)).get());
    info.maximum = number(Node(lilv_world_get(world, parameter, words.maximum.get(), nullptr)).get());
    // True when the world holds the statement that the parameter has the enumeration port
    // property.
    info.enumeration = lilv_world_ask(world, parameter, words.portProperty.get(), words.enumeration.get());

    const Nodes points(lilv_world_find_nodes(world, parameter, words.scalePoint.get(), nullptr));
    LILV_FOREACH (nodes, it, points.get())
    {
        const auto* point = lilv_nodes_get(points.get(), it);
        // A scale point without a label gets an empty string, and one without a numeric value gets
        // 0.
        info.scalePoints.push_back({text(Node(lilv_world_get(world, point, words.label.get(), nullptr)).get()),
                                    number(Node(lilv_world_get(world, point, words.value.get(), nullptr)).get())});
    }

    return info;
}
} // namespace

LV2Manifest::LV2Manifest(const std::string& bundleFolder, const std::string& pluginUri)
{
    const std::unique_ptr<LilvWorld, WorldDeleter> world(lilv_world_new());
    const Vocabulary words(world.get());

    // lilv expects a bundle URI to end in a slash, so one is appended to the folder.
    const Node bundle(lilv_new_file_uri(world.get(), nullptr, (bundleFolder + "/").c_str()));
    lilv_world_load_bundle(world.get(), bundle.get());

    const Node uri = words.uri(pluginUri);
    const auto* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world.get()), uri.get());

    // On this path the lists and mailbox stay empty and only failure is set.
    if (plugin == nullptr)
    {
        failure = "no plug-in " + pluginUri + " in " + bundleFolder;
        return;
    }

    // Reading the ports makes lilv load the plug-in's data files, which hold the parameters.
    portList = readPorts(plugin, words);

    // Parameters are the nodes that the plug-in's URI names with patch:writable; they are queried
    // from the world because they are not ports.
    const Nodes writable(lilv_world_find_nodes(world.get(), uri.get(), words.writable.get(), nullptr));
    LILV_FOREACH (nodes, it, writable.get())
        parameterList.push_back(readParameter(lilv_nodes_get(writable.get(), it), words));

    const Nodes related(lilv_plugin_get_related(plugin, words.preset.get()));
    // Each related preset adds its label, or an empty string when it has none.
    LILV_FOREACH (nodes, it, related.get())
        presets.push_back(text(Node(lilv_world_get(world.get(), lilv_nodes_get(related.get(), it), words.label.get(), nullptr)).get()));

    // The email node is freed when the if ends; a plug-in with no email leaves mailbox untouched.
    if (const Node email(lilv_plugin_get_author_email(plugin)); email != nullptr)
        mailbox = text(email.get());
}

// Returns the first port with that symbol, or null; the pointer points into portList and is valid
// only while the manifest lives and the list is unchanged.
const LV2Manifest::Port* LV2Manifest::findPort(const std::string& symbol) const
{
    for (const auto& port : portList)
        if (port.symbol == symbol)
            return &port;

    return nullptr;
}

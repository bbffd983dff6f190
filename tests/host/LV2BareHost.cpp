/*
 * Loads an LV2 plug-in library with dlopen and instantiates it with URID map and unmap, options
 * and bounded block length features. It gives every port its own GuardedBuffer. Tests queue
 * parameters, requests, positions, MIDI or raw sequences. prepareBlock forges them into the input
 * sequences and marks each output as empty, and runPreparedBlock runs the plug-in. readOutput then
 * checks everything the plug-in wrote. Host code and the plug-in's callbacks share one URID table,
 * guarded by a mutex. State save and restore go through an in-memory store keyed by URID.
 */
#include "LV2BareHost.h"
#include "LV2Descriptors.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <dlfcn.h>

namespace
{
// An atom port's buffer when the manifest gives no minimum size: what hosts commonly give.
constexpr size_t defaultAtomBufferBytes = 8192;

// The manifest's minimum size exactly, rounded up to whole 64-bit words (they keep the
// sequence aligned).
size_t atomBufferBytes(const LV2Manifest::Port& port)
{
    const size_t bytes = port.minimumSize > 0 ? port.minimumSize : defaultAtomBufferBytes;
    // A minimum of 1001 bytes becomes (1001 + 7) / 8 * 8 = 1008.
    return (bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t) * sizeof(uint64_t);
}

size_t padded(size_t bytes)
{
    // Atom bodies inside sequences and objects take up whole 8-byte units, so a 3-byte MIDI body
    // occupies 8.
    return (bytes + 7) / 8 * 8;
}

std::string folderOf(const std::string& path)
{
    return juce::File(path).getParentDirectory().getFullPathName().toStdString();
}
} // namespace

LV2BareHost::LV2BareHost(const std::string& libraryFile, const std::string& plugin, double sampleRate,
                         int maxBlockSize, std::optional<AnnouncedMaxBlockLength> announced)
    : library(libraryFile),
      pluginUri(plugin),
      bundle(folderOf(library), plugin),
      maxBlockLength(maxBlockSize)
{
    // Construction stops with instance still null, so the destructor neither deactivates nor
    // cleans up.
    if (! bundle.error().empty())
    {
        failure = bundle.error();
        return;
    }

    if (! instantiate(sampleRate, announced))
        return;

    // Ports are connected before activate, so the plug-in never runs with unconnected buffers.
    connectAllPorts();

    if (descriptor->activate != nullptr)
        descriptor->activate(instance);
}

LV2BareHost::~LV2BareHost()
{
    // deactivate runs before cleanup. The library is closed only afterwards, because the
    // descriptor's functions live in it.
    if (instance != nullptr)
    {
        if (descriptor->deactivate != nullptr)
            descriptor->deactivate(instance);

        descriptor->cleanup(instance);
    }

    if (libraryHandle != nullptr)
        dlclose(libraryHandle);
}

bool LV2BareHost::instantiate(double sampleRate, const std::optional<AnnouncedMaxBlockLength>& announced)
{
    // RTLD_NOW resolves every symbol at load time, so a missing symbol fails here with dlerror's
    // message instead of at a later call.
    libraryHandle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (libraryHandle == nullptr)
    {
        failure = std::string("dlopen: ") + dlerror();
        return false;
    }

    descriptor = findLV2Descriptor<LV2_Descriptor>(libraryHandle, "lv2_descriptor", pluginUri, failure);

    if (descriptor == nullptr)
        return false;

    const auto intType = map(LV2_ATOM__Int);
    // Without an announcement the real maximum is announced. With an announcement that holds no
    // value, the field is 0 and the option is left out (see the next condition). With a value of
    // 512, 512 is announced even if blocks are larger.
    announcedMaxBlockLength = announced ? announced->value.value_or(0) : maxBlockLength;

    // The option points at the member itself, so the plug-in can read it for as long as this host
    // lives.
    if (! announced || announced->value)
        options.push_back({LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType,
                           &announcedMaxBlockLength});

    // The all-zero entry ends the options array.
    options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});

    featureList = {{LV2_URID__map, &mapFeatureData},
                   {LV2_URID__unmap, &unmapFeatureData},
                   {LV2_OPTIONS__options, options.data()},
                   {LV2_BUF_SIZE__boundedBlockLength, nullptr}};

    // features holds pointers into featureList, and the list stays unchanged after this loop. The
    // trailing null ends the array the plug-in walks.
    for (const auto& feature : featureList)
        features.push_back(&feature);
    features.push_back(nullptr);

    lv2_atom_forge_init(&forge, &mapFeatureData);

    // The bundle path ends in a slash.
    instance = descriptor->instantiate(descriptor, sampleRate, bundlePath().c_str(), features.data());

    if (instance == nullptr)
        failure = "instantiate returned no instance";

    return instance != nullptr;
}

std::string LV2BareHost::bundlePath() const
{
    return folderOf(library) + "/";
}

void LV2BareHost::connectAllPorts()
{
    // Indexing by port.index below assumes every manifest port index is less than the port count.
    buffers.resize(bundle.ports().size());

    for (const auto& port : bundle.ports())
    {
        auto& storage = buffers[port.index];
        storage.atom = port.kind == LV2Manifest::PortKind::atom;

        if (storage.atom)
        {
            storage.memory = GuardedBuffer(atomBufferBytes(port));
        }
        else
        {
            // Audio ports get room for the largest block. Every other non-atom port gets one
            // float, and only control ports are given their default value.
            const size_t size = port.kind == LV2Manifest::PortKind::audio ? static_cast<size_t>(maxBlockLength) : 1;
            storage.memory = GuardedBuffer(size * sizeof(float));

            if (port.kind == LV2Manifest::PortKind::control)
                *storage.samples() = port.defaultValue;
        }

        descriptor->connect_port(instance, port.index, storage.memory.data());
    }
}

LV2BareHost::PortBuffer* LV2BareHost::portBuffer(const std::string& portSymbol)
{
    const auto* port = bundle.findPort(portSymbol);
    // Gives null for an unknown symbol or an index outside the buffers.
    return port != nullptr && port->index < buffers.size() ? &buffers[port->index] : nullptr;
}

float* LV2BareHost::buffer(const std::string& portSymbol)
{
    auto* storage = portBuffer(portSymbol);
    return storage != nullptr ? storage->samples() : nullptr;
}

void LV2BareHost::disconnect(const std::string& portSymbol)
{
    // Connects null but keeps the buffer, so portBuffer and atomBufferSize still answer for the
    // port.
    if (const auto* port = bundle.findPort(portSymbol); port != nullptr && instance != nullptr)
        descriptor->connect_port(instance, port->index, nullptr);
}

void LV2BareHost::setAtomBufferSize(const std::string& portSymbol, std::size_t bytes)
{
    const auto* port = bundle.findPort(portSymbol);
    auto* storage = portBuffer(portSymbol);

    if (port == nullptr || storage == nullptr || ! storage->atom || instance == nullptr)
        return;

    // The move-assignment unmaps the old buffer, so the plug-in must be connected to the new one
    // at once or it would keep writing into freed pages.
    storage->memory = GuardedBuffer(bytes);
    descriptor->connect_port(instance, port->index, storage->memory.data());
}

std::size_t LV2BareHost::atomBufferSize(const std::string& portSymbol)
{
    const auto* storage = portBuffer(portSymbol);
    // Gives 0 for unknown symbols and for non-atom ports.
    return storage != nullptr && storage->atom ? storage->memory.size() : 0;
}

void LV2BareHost::setParameter(const std::string& parameterId, float value)
{
    // The property URI is the plugin URI, a colon and the id. Nothing is written until the next
    // prepareBlock.
    pendingParameters.emplace_back(map(pluginUri + ":" + parameterId), value);
}

void LV2BareHost::requestParameter(const std::string& parameterId)
{
    pendingRequests.emplace_back(map(pluginUri + ":" + parameterId));
}

void LV2BareHost::requestAllParameters()
{
    // An empty entry becomes a patch:Get with no property, a request for every value.
    pendingRequests.emplace_back(std::nullopt);
}

void LV2BareHost::sendPosition(const Position& position, const std::string& inputSymbol)
{
    pendingPositions.emplace_back(inputSymbol, position);
}

void LV2BareHost::sendMidi(uint32_t frame, std::array<uint8_t, 3> message)
{
    pendingMidi.emplace_back(frame, std::vector<uint8_t>(message.begin(), message.end()));
}

void LV2BareHost::sendMidiBytes(int64_t frame, std::vector<uint8_t> message)
{
    pendingMidi.emplace_back(frame, std::move(message));
}

void LV2BareHost::sendRawSequence(const std::string& inputSymbol, std::vector<uint8_t> sequenceBytes)
{
    // A later raw sequence for the same symbol replaces the earlier one.
    pendingRawSequences[inputSymbol] = std::move(sequenceBytes);
}

void LV2BareHost::run(int numSamples)
{
    prepareBlock();
    runPreparedBlock(numSamples);
}

void LV2BareHost::prepareBlock()
{
    writeInputEvents();
    resetOutputSequence();
}

void LV2BareHost::runPreparedBlock(int numSamples)
{
    // readOutput rejects output events at or past this frame count.
    lastRunLength = numSamples;
    descriptor->run(instance, static_cast<uint32_t>(numSamples));
}

void LV2BareHost::writeInputEvents()
{
    for (const auto& port : bundle.ports())
    {
        if (port.kind != LV2Manifest::PortKind::atom || ! port.input)
            continue;

        auto& storage = buffers[port.index];

        if (const auto raw = pendingRawSequences.find(port.symbol); raw != pendingRawSequences.end())
        {
            // The raw bytes replace anything forged for this port. The buffer keeps exactly their
            // size, so later blocks forge into that smaller buffer too.
            storage.memory = GuardedBuffer(raw->second.size());
            std::memcpy(storage.memory.data(), raw->second.data(), raw->second.size());
            descriptor->connect_port(instance, port.index, storage.memory.data());
            continue;
        }

        lv2_atom_forge_set_buffer(&forge, storage.bytes(), storage.memory.size());

        LV2_Atom_Forge_Frame sequence;
        // Unit 0 means event times are audio frames.
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);

        // Positions come first, all at frame 0, so they never break the sequence's time order.
        for (const auto& [input, position] : pendingPositions)
            if (input == port.symbol)
                writePosition(position);

        // MIDI, parameters and requests go only into the port named by controlInput. Other input
        // ports carry positions alone.
        if (port.symbol == controlInput)
            writeControlEvents();

        lv2_atom_forge_pop(&forge, &sequence);
    }

    // Every queue is emptied even when no port took its events, so anything queued for a missing
    // port is dropped.
    pendingParameters.clear();
    pendingRequests.clear();
    pendingPositions.clear();
    pendingMidi.clear();
    pendingRawSequences.clear();
}

// Patch messages at the block's start, then MIDI at its frames.
void LV2BareHost::writeControlEvents()
{
    // Sets and Gets sit at frame 0 ahead of MIDI. MIDI is written in queue order without sorting,
    // so queued frames must already be ascending to keep time order.
    for (const auto& [property, value] : pendingParameters)
    {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &object, 0, map(LV2_PATCH__Set));
        lv2_atom_forge_key(&forge, map(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, property);
        lv2_atom_forge_key(&forge, map(LV2_PATCH__value));
        lv2_atom_forge_float(&forge, value);
        lv2_atom_forge_pop(&forge, &object);
    }

    for (const auto& property : pendingRequests)
    {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &object, 0, map(LV2_PATCH__Get));

        if (property)
        {
            lv2_atom_forge_key(&forge, map(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge, *property);
        }

        lv2_atom_forge_pop(&forge, &object);
    }

    for (const auto& [frame, message] : pendingMidi)
    {
        lv2_atom_forge_frame_time(&forge, frame);
        lv2_atom_forge_atom(&forge, static_cast<uint32_t>(message.size()), map(LV2_MIDI__MidiEvent));
        lv2_atom_forge_write(&forge, message.data(), static_cast<uint32_t>(message.size()));
    }
}

void LV2BareHost::writePosition(const Position& position)
{
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(&forge, 0);
    lv2_atom_forge_object(&forge, &object, 0, map(LV2_TIME__Position));

    // Only fields that hold a value are written. A position with only speed, beat and tempo set
    // yields an object with exactly those three keys.
    const auto field = [this](const char* uri, const auto& value, auto write) {
        if (value)
        {
            lv2_atom_forge_key(&forge, map(uri));
            write(&forge, *value);
        }
    };

    field(LV2_TIME__frame, position.frame, lv2_atom_forge_long);
    field(LV2_TIME__speed, position.speed, lv2_atom_forge_float);
    field(LV2_TIME__bar, position.bar, lv2_atom_forge_long);
    field(LV2_TIME__barBeat, position.barBeat, lv2_atom_forge_float);
    field(LV2_TIME__beat, position.beat, lv2_atom_forge_double);
    field(LV2_TIME__beatUnit, position.beatUnit, lv2_atom_forge_int);
    field(LV2_TIME__beatsPerBar, position.beatsPerBar, lv2_atom_forge_float);
    field(LV2_TIME__beatsPerMinute, position.beatsPerMinute, lv2_atom_forge_float);

    lv2_atom_forge_pop(&forge, &object);
}

// An output sequence tells the plug-in how much room it has in its atom size: here the whole
// buffer, the tightest reading of "the available space" (other hosts leave out the atom's
// header, or the sequence's, and so give the plug-in more room than it may use).
void LV2BareHost::resetOutputSequence()
{
    for (const auto& port : bundle.ports())
    {
        if (port.kind != LV2Manifest::PortKind::atom || port.input)
            continue;

        auto& memory = buffers[port.index].memory;

        // A buffer smaller than an atom header cannot hold the marker, so it is left as it is.
        if (memory.size() < sizeof(LV2_Atom))
            continue;

        // After this the header reads as a Chunk whose size is the whole buffer, for example 4096
        // for a 4096-byte output.
        std::memset(memory.data(), 0, memory.size());
        auto* sequence = static_cast<LV2_Atom*>(memory.data());
        sequence->type = map(LV2_ATOM__Chunk);
        sequence->size = static_cast<uint32_t>(memory.size());
    }
}

// A host that trusts nothing: every header and body inside the sequence, the sequence
// inside its buffer, the events in time order within the block, and each patch:Set whole.
LV2BareHost::Output LV2BareHost::readOutput()
{
    Output output;
    // Only the first output atom port in manifest order is read.
    const auto port = std::find_if(bundle.ports().begin(), bundle.ports().end(), [](const auto& candidate) {
        return candidate.kind == LV2Manifest::PortKind::atom && ! candidate.input;
    });

    if (port == bundle.ports().end())
        return output;

    const auto& memory = buffers[port->index].memory;
    const auto* bytes = static_cast<const uint8_t*>(memory.data());
    const auto* sequence = reinterpret_cast<const LV2_Atom*>(bytes);

    // A header still typed Chunk means the plug-in wrote nothing, so written stays false and no
    // problem is reported.
    if (memory.size() < sizeof(LV2_Atom) || sequence->type == map(LV2_ATOM__Chunk))
        return output;

    output.written = true;

    if (sequence->type != map(LV2_ATOM__Sequence))
        return output.problem = "the output is no sequence", output;

    // For a 4096-byte buffer the sequence body may be at most 4088 bytes.
    if (sizeof(LV2_Atom) + sequence->size > memory.size())
        return output.problem = "the sequence claims more than its buffer", output;

    if (sequence->size < sizeof(LV2_Atom_Sequence_Body))
        return output.problem = "the sequence has no body header", output;

    const size_t end = sizeof(LV2_Atom) + sequence->size;
    int64_t lastFrame = 0;

    // Events start after the atom header and the sequence body header, 16 bytes in.
    for (size_t offset = sizeof(LV2_Atom_Sequence); offset < end;)
    {
        if (offset + sizeof(LV2_Atom_Event) > end)
            return output.problem = "an event header is cut off", output;

        const auto* event = reinterpret_cast<const LV2_Atom_Event*>(bytes + offset);

        if (offset + sizeof(LV2_Atom_Event) + event->body.size > end)
            return output.problem = "an event's atom ends past the sequence", output;

        // Frames must be non-negative and never decrease. When a run length is known they must
        // also stay below it: in a 256-frame block frame 255 passes and 256 fails.
        if (event->time.frames < lastFrame || event->time.frames < 0 ||
            (lastRunLength > 0 && event->time.frames >= lastRunLength))
            return output.problem = "an event at frame " + std::to_string(event->time.frames) + " is out of order or outside the block", output;

        if (auto problem = checkObject(event->body); ! problem.empty())
            return output.problem = problem, output;

        if (event->body.type == map(LV2_MIDI__MidiEvent) && event->body.size == 0)
            return output.problem = "a MIDI event without bytes", output;

        const auto* body = reinterpret_cast<const uint8_t*>(event + 1);
        OutputEvent read;
        read.frame = event->time.frames;
        read.type = event->body.type;
        read.body.assign(body, body + event->body.size);
        output.events.push_back(std::move(read));
        lastFrame = event->time.frames;
        // Steps over the padded body. A 3-byte MIDI event advances 16 + 8 = 24 bytes.
        offset += sizeof(LV2_Atom_Event) + padded(event->body.size);
    }

    return output;
}

// An object's id and type, each property and a patch:Set's property and value inside it.
std::string LV2BareHost::checkObject(const LV2_Atom& atom)
{
    // Atoms that are not objects pass unchecked.
    if (atom.type != map(LV2_ATOM__Object) && atom.type != map(LV2_ATOM__Blank))
        return {};

    if (atom.size < sizeof(LV2_Atom_Object_Body))
        return "an object without its id and type";

    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&atom);
    const auto* body = reinterpret_cast<const uint8_t*>(&object->body);

    // Each property is a key and context followed by a value atom, whose body is padded as in a
    // sequence.
    for (size_t offset = sizeof(LV2_Atom_Object_Body); offset < atom.size;)
    {
        if (offset + sizeof(LV2_Atom_Property_Body) > atom.size)
            return "a property header is cut off";

        const auto* property = reinterpret_cast<const LV2_Atom_Property_Body*>(body + offset);

        if (offset + sizeof(LV2_Atom_Property_Body) + property->value.size > atom.size)
            return "a property ends past its object";

        offset += sizeof(LV2_Atom_Property_Body) + padded(property->value.size);
    }

    // Only a patch:Set is checked further, for a URID property and a float value of exactly their
    // sizes.
    if (object->body.otype != map(LV2_PATCH__Set))
        return {};

    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(object, map(LV2_PATCH__property), &property, map(LV2_PATCH__value), &value, 0);

    if (property == nullptr || property->type != map(LV2_ATOM__URID) || property->size != sizeof(LV2_URID))
        return "a patch:Set without its property";

    if (value == nullptr || value->type != map(LV2_ATOM__Float) || value->size != sizeof(float))
        return "a patch:Set without its value";

    return {};
}

std::vector<std::pair<std::string, float>> LV2BareHost::parameterValuesSent()
{
    return parameterValuesIn(readOutput().events);
}

std::vector<std::pair<std::string, float>> LV2BareHost::parameterValuesIn(const std::vector<OutputEvent>& events)
{
    std::vector<std::pair<std::string, float>> sent;
    const auto prefix = pluginUri + ":";

    for (const auto& event : events)
    {
        if (event.type != map(LV2_ATOM__Object) && event.type != map(LV2_ATOM__Blank))
            continue;

        // The body as an object atom again, on aligned memory.
        std::vector<uint64_t> words(1 + (event.body.size() + 7) / 8);
        // The event body sits in a byte vector with no alignment promise. It is copied after a
        // fresh header into 64-bit words: a 20-byte body needs 1 + 3 = 4 words.
        auto* atom = reinterpret_cast<LV2_Atom*>(words.data());
        *atom = {static_cast<uint32_t>(event.body.size()), event.type};
        std::memcpy(atom + 1, event.body.data(), event.body.size());
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);

        if (object->body.otype != map(LV2_PATCH__Set))
            continue;

        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get(object, map(LV2_PATCH__property), &property, map(LV2_PATCH__value), &value, 0);

        // Sets without a URID property are skipped. A missing or non-float value still yields an
        // entry, with NaN as its value.
        if (property == nullptr || property->type != map(LV2_ATOM__URID))
            continue;

        // An unknown URID gives an empty id.
        const char* uri = unmapCallback(this, reinterpret_cast<const LV2_Atom_URID*>(property)->body);
        std::string id = uri != nullptr ? uri : "";

        // The plugin prefix is cut only at the start, so "<uri>:gain" becomes "gain" and any other
        // URI is kept whole.
        if (id.rfind(prefix, 0) == 0)
            id.erase(0, prefix.size());

        const bool isFloat = value != nullptr && value->type == map(LV2_ATOM__Float);
        sent.emplace_back(id, isFloat ? reinterpret_cast<const LV2_Atom_Float*>(value)->body
                                      : std::numeric_limits<float>::quiet_NaN());
    }

    return sent;
}

const LV2_State_Interface* LV2BareHost::stateInterface() const
{
    // Gives null when there is no instance, no descriptor or no extension_data.
    if (descriptor == nullptr || descriptor->extension_data == nullptr || instance == nullptr)
        return nullptr;

    return static_cast<const LV2_State_Interface*>(descriptor->extension_data(LV2_STATE__interface));
}

std::optional<juce::MemoryBlock> LV2BareHost::saveProcessorState()
{
    const auto* state = stateInterface();

    if (state == nullptr)
        return std::nullopt;

    // Clearing first means only keys from this save are looked up.
    storedState.clear();

    if (state->save(instance, storeCallback, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data())
        != LV2_STATE_SUCCESS)
        return std::nullopt;

    // The JUCE wrapper keeps the processor's state as base64 text under one key.
    const auto found = storedState.find(map(pluginUri + ":StateString"));

    if (found == storedState.end())
        return std::nullopt;

    juce::MemoryBlock block;

    // Text that does not decode as base64 counts as no state.
    if (! block.fromBase64Encoding(juce::String(found->second)))
        return std::nullopt;

    return block;
}

bool LV2BareHost::restoreProcessorState(const juce::MemoryBlock& state)
{
    const auto* interface = stateInterface();

    if (interface == nullptr)
        return false;

    storedState.clear();
    // The state is stored as base64 under the key save reads from, for retrieveCallback to hand
    // back.
    storedState[map(pluginUri + ":StateString")] = state.toBase64Encoding().toStdString();
    return interface->restore(instance, retrieveCallback, this, 0, features.data()) == LV2_STATE_SUCCESS;
}

LV2_URID LV2BareHost::map(const std::string& uri)
{
    // Both host code and the plug-in map URIs, possibly from different threads, so the table is
    // locked.
    const std::lock_guard<std::mutex> lock(uridLock);
    // URIDs are handed out from 1 in first-seen order, so uris[urid - 1] holds each one's text and
    // 0 is never issued. Mapping a known URI returns its existing number.
    const auto [position, inserted] = urids.try_emplace(uri, static_cast<LV2_URID>(uris.size() + 1));

    if (inserted)
        uris.push_back(uri);

    return position->second;
}

LV2_URID LV2BareHost::mapCallback(LV2_URID_Map_Handle handle, const char* uri)
{
    return static_cast<LV2BareHost*>(handle)->map(uri);
}

const char* LV2BareHost::unmapCallback(LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    auto* host = static_cast<LV2BareHost*>(handle);
    const std::lock_guard<std::mutex> lock(host->uridLock);
    // Anything outside 1 to the table size, 0 included, gives null.
    return urid >= 1 && urid <= host->uris.size() ? host->uris[urid - 1].c_str() : nullptr;
}

LV2_State_Status LV2BareHost::storeCallback(void* handle, uint32_t key, const void* value, size_t size, uint32_t,
                                            uint32_t)
{
    const auto* text = static_cast<const char*>(value);
    // Keeps the text up to its first zero or up to size bytes, whichever comes first: "abc\0" with
    // size 4 stores "abc". The type and flags are ignored.
    static_cast<LV2BareHost*>(handle)->storedState[key] = std::string(text, strnlen(text, size));
    return LV2_STATE_SUCCESS;
}

// Hands back what the plug-in stored, as text with its terminating zero.
const void* LV2BareHost::retrieveCallback(void* handle, uint32_t key, size_t* size, uint32_t* type,
                                          uint32_t* flags)
{
    auto* host = static_cast<LV2BareHost*>(handle);
    const auto found = host->storedState.find(key);

    if (found == host->storedState.end())
        return nullptr;

    *size = found->second.size() + 1;
    *type = host->map(LV2_ATOM__String);
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    // The reported size counts the terminating zero, so "abc" is handed back with size 4.
    return found->second.c_str();
}

#pragma once

#include "GuardedBuffer.h"
#include "LV2Manifest.h"

#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

/** The smallest LV2 host that runs a built plug-in as a real host would, without lilv's
    instantiation or JUCE's hosting: the library is opened with dlopen and instantiated
    through its lv2_descriptor with the features the manifest requires (URID map and unmap,
    options with the block length, bounded block length). Every port starts connected to a
    buffer of its own, an atom port's of the manifest's minimum size; a test leaves ports
    unconnected with disconnect() or gives an atom port another size. Each buffer ends at a
    page the process may not touch, so a plug-in that reads or writes past a buffer crashes
    the test. Parameter changes (patch:Set), requests for values (patch:Get), MIDI and
    transport positions (time:Position) are queued for the next run(), so a test chooses the
    block that receives each of them. Positions go to the event input the test names;
    everything else to the control input. A test may instead hand an input the bytes of a
    whole sequence, broken ones too. */
class LV2BareHost
{
public:
    /** The event input that takes MIDI and patch messages. */
    static constexpr const char* controlInput = "in";

    /** A time:Position object; fields left empty are not sent. */
    struct Position
    {
        std::optional<int64_t> frame;
        std::optional<float> speed;
        std::optional<int64_t> bar;
        std::optional<float> barBeat;
        std::optional<double> beat;
        std::optional<int32_t> beatUnit;
        std::optional<float> beatsPerBar;
        std::optional<float> beatsPerMinute;
    };

    /** What the host tells the plug-in as bufsz:maxBlockLength, when it is not the longest
        block the host runs: another number, or no such option at all. */
    struct AnnouncedMaxBlockLength
    {
        std::optional<int32_t> value;
    };

    /** One event of the output sequence: its frame, its atom's type and its body. */
    struct OutputEvent
    {
        int64_t frame = 0;
        LV2_URID type = 0;
        std::vector<uint8_t> body;
    };

    /** The output sequence of the last run, read as strictly as a host that trusts nothing:
        `problem` names the first thing that makes it malformed (then `events` holds what
        came before it). `written` is false when the plug-in left the host's buffer as it
        was. */
    struct Output
    {
        bool written = false;
        std::string problem;
        std::vector<OutputEvent> events;
    };

    LV2BareHost(const std::string& library, const std::string& pluginUri, double sampleRate, int maxBlockSize,
                std::optional<AnnouncedMaxBlockLength> announced = std::nullopt);
    ~LV2BareHost();

    LV2BareHost(const LV2BareHost&) = delete;
    LV2BareHost& operator=(const LV2BareHost&) = delete;

    /** Empty when the plug-in was instantiated and activated. */
    const std::string& error() const { return failure; }

    const LV2Manifest& manifest() const { return bundle; }

    /** The samples of an audio port, or the value of a control port, whether connected or not. */
    float* buffer(const std::string& portSymbol);

    void disconnect(const std::string& portSymbol);

    /** Gives an atom port a buffer of exactly `bytes` (a multiple of 8) from the next run on. */
    void setAtomBufferSize(const std::string& portSymbol, std::size_t bytes);

    /** The size of an atom port's buffer. */
    std::size_t atomBufferSize(const std::string& portSymbol);

    /** Queues a patch:Set of the parameter with this ID to a value in its own range. */
    void setParameter(const std::string& parameterId, float value);

    /** Queues a patch:Get of the parameter with this ID. */
    void requestParameter(const std::string& parameterId);

    /** Queues a patch:Get without a property, which asks for every parameter. */
    void requestAllParameters();

    void sendPosition(const Position& position, const std::string& inputSymbol = controlInput);

    /** Queues a three-byte MIDI message at `frame` of the next block; frames in ascending order. */
    void sendMidi(uint32_t frame, std::array<uint8_t, 3> message);

    /** Queues a MIDI message of any length (a SysEx, say) at `frame`, as an atom of its size. */
    void sendMidiBytes(int64_t frame, std::vector<uint8_t> message);

    /** In the next run the input's buffer holds exactly these bytes, an LV2_Atom_Sequence
        however well or badly formed, and nothing queued for it. */
    void sendRawSequence(const std::string& inputSymbol, std::vector<uint8_t> sequenceBytes);

    /** Writes the queued events into the input sequences and runs one block. */
    void run(int numSamples);

    /** run() in two steps, for a test that watches the plug-in's run alone: the host's
        work on the inputs and the output, then the plug-in's run. */
    void prepareBlock();
    void runPreparedBlock(int numSamples);

    Output readOutput();

    /** The patch:Set messages in the output sequence of the last run, in order: the
        parameter's ID (the property's URI without the plug-in's) and its float value
        (NaN for a value of another type). */
    std::vector<std::pair<std::string, float>> parameterValuesSent();

    /** The patch:Set messages among output events, as parameterValuesSent() gives them. */
    std::vector<std::pair<std::string, float>> parameterValuesIn(const std::vector<OutputEvent>& events);

    /** The processor's state as the plug-in saves it through the LV2 state interface. */
    std::optional<juce::MemoryBlock> saveProcessorState();

    /** Hands the plug-in a processor state through the LV2 state interface, as a host
        restores a saved session; true when the plug-in reports success. */
    bool restoreProcessorState(const juce::MemoryBlock& state);

    LV2_URID map(const std::string& uri);

    /** What the plug-in's UI gets from its host: the library and bundle, the plug-in's URI,
        the instance itself (instance access) and the URID map. */
    const std::string& libraryPath() const { return library; }
    std::string bundlePath() const;
    const std::string& uri() const { return pluginUri; }
    LV2_Handle instanceHandle() const { return instance; }
    LV2_URID_Map* uridMap() { return &mapFeatureData; }

private:
    struct PortBuffer
    {
        GuardedBuffer memory;
        bool atom = false;

        float* samples() const { return atom ? nullptr : static_cast<float*>(memory.data()); }
        uint8_t* bytes() const { return static_cast<uint8_t*>(memory.data()); }
    };

    static LV2_URID mapCallback(LV2_URID_Map_Handle handle, const char* uri);
    static const char* unmapCallback(LV2_URID_Unmap_Handle handle, LV2_URID urid);
    static LV2_State_Status storeCallback(void* handle, uint32_t key, const void* value, size_t size, uint32_t type,
                                          uint32_t flags);
    static const void* retrieveCallback(void* handle, uint32_t key, size_t* size, uint32_t* type,
                                        uint32_t* flags);

    bool instantiate(double sampleRate, const std::optional<AnnouncedMaxBlockLength>& announced);
    void connectAllPorts();
    PortBuffer* portBuffer(const std::string& portSymbol);
    void writeInputEvents();
    void writeControlEvents();
    void writePosition(const Position& position);
    void resetOutputSequence();
    std::string checkObject(const LV2_Atom& atom);
    const LV2_State_Interface* stateInterface() const;

    const std::string library;
    const std::string pluginUri;
    const LV2Manifest bundle;
    const int32_t maxBlockLength;
    int32_t announcedMaxBlockLength = 0;
    int lastRunLength = 0;
    std::string failure;

    std::mutex uridLock;
    std::map<std::string, LV2_URID> urids;
    std::deque<std::string> uris; // unmap hands out pointers into these: they must not move

    LV2_URID_Map mapFeatureData{this, mapCallback};
    LV2_URID_Unmap unmapFeatureData{this, unmapCallback};
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureList;
    std::vector<const LV2_Feature*> features;

    std::vector<PortBuffer> buffers;
    LV2_Atom_Forge forge{};

    std::vector<std::pair<LV2_URID, float>> pendingParameters;
    std::vector<std::optional<LV2_URID>> pendingRequests; // empty: every parameter
    std::vector<std::pair<std::string, Position>> pendingPositions;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> pendingMidi;
    std::map<std::string, std::vector<uint8_t>> pendingRawSequences;
    std::map<LV2_URID, std::string> storedState;

    void* libraryHandle = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle instance = nullptr;
};

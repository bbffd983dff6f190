#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "SafeXml.h"
#include "SettingsIO.h"
#include "StateMigration.h"
#include "StateText.h"

#include <cmath>
#include <vector>

namespace
{
using shaper::StateText::Form;

// A view of one bus's channels inside the host's buffer; it refers to the host's
// channel pointers, so making it never allocates.
juce::AudioBuffer<float> channelView(juce::AudioBuffer<float>& buffer, int firstChannel, int numChannels)
{
    return {buffer.getArrayOfWritePointers() + firstChannel, numChannels, buffer.getNumSamples()};
}
} // namespace

TeskShaperProcessor::TeskShaperProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)
                               .withInput("Sidechain", juce::AudioChannelSet::stereo(), false)),
      // Without the undo manager: undoRecorder keeps host automation out of the history.
      apvts(*this, nullptr, "TeskShaperState", createParameterLayout())
{
    engine.connectAPVTS(apvts);
    applyUserDefaultState();
    release();
}

TeskShaperProcessor::~TeskShaperProcessor()
{
    hold();
}

const juce::String TeskShaperProcessor::getName() const
{
    return "Tesk Shaper";
}

void TeskShaperProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    hostTransport.prepare(sampleRate);
    engine.prepareToPlay(sampleRate, maximumExpectedSamplesPerBlock);
}

void TeskShaperProcessor::releaseResources()
{
    engine.reset();
}

void TeskShaperProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    updateHostTransport(buffer.getNumSamples());

    const bool hasOutputBus = getBusCount(false) > 0;
    const int mainChannels = hasOutputBus ? getChannelCountOfBus(false, 0) : 0;
    const int mainFirstChannel = hasOutputBus ? getChannelIndexInProcessBlockBuffer(false, 0, 0) : 0;
    auto main = buffer.getNumChannels() >= mainChannels
                    ? channelView(buffer, mainFirstChannel, mainChannels)
                    : channelView(buffer, 0, buffer.getNumChannels());

    juce::AudioBuffer<float> sidechain;
    bool hasSidechain = false;

    if (getBusCount(true) >= 2)
    {
        const int sidechainChannels = getChannelCountOfBus(true, 1);
        const int firstChannel = getChannelIndexInProcessBlockBuffer(true, 1, 0);

        if (sidechainChannels > 0 && firstChannel + sidechainChannels <= buffer.getNumChannels())
        {
            sidechain = channelView(buffer, firstChannel, sidechainChannels);
            hasSidechain = true;
        }
    }

    engine.processBlock(main, hasSidechain ? &sidechain : nullptr, &midi);

    pushToAnalyser(main);
}

void TeskShaperProcessor::updateHostTransport(int numSamples)
{
    const auto* head = getPlayHead();
    const auto position = head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>{};
    const auto& transport = hostTransport.beginBlock(position, numSamples);

    for (auto& band : engine.bands)
    {
        band.hostPlaying = transport.playing;
        band.hostPpq = transport.ppq;
        band.hostBpm = transport.bpm;
    }
}

void TeskShaperProcessor::pushToAnalyser(const juce::AudioBuffer<float>& output)
{
    if (output.getNumChannels() < 1)
        return;

    const int count = std::min(analyserFifo.getFreeSpace(), output.getNumSamples());

    if (count <= 0)
        return;

    const auto* samples = output.getReadPointer(0);
    const auto scope = analyserFifo.write(count);

    std::copy_n(samples, scope.blockSize1, analyserBuffer.begin() + scope.startIndex1);
    std::copy_n(samples + scope.blockSize1, scope.blockSize2, analyserBuffer.begin() + scope.startIndex2);
}

double TeskShaperProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool TeskShaperProcessor::acceptsMidi() const
{
    return true;
}

bool TeskShaperProcessor::producesMidi() const
{
    return false;
}

bool TeskShaperProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* TeskShaperProcessor::createEditor()
{
    return new TeskShaperEditor(*this);
}

bool TeskShaperProcessor::hasEditor() const
{
    return true;
}

int TeskShaperProcessor::getNumPrograms()
{
    return 1;
}

int TeskShaperProcessor::getCurrentProgram()
{
    return 0;
}

void TeskShaperProcessor::setCurrentProgram(int)
{
}

const juce::String TeskShaperProcessor::getProgramName(int)
{
    return {};
}

void TeskShaperProcessor::changeProgramName(int, const juce::String&)
{
}

juce::ValueTree TeskShaperProcessor::currentStateTree()
{
    auto tree = apvts.copyState();
    tree.setProperty(shaper::state::kSelectedBandProperty, selectedBand.load(), nullptr);
    shaper::state::stamp(tree);
    return tree;
}

juce::ValueTree TeskShaperProcessor::bareStateTree() const
{
    juce::ValueTree tree(apvts.state.getType());

    for (auto* parameter : getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
        {
            const auto id = ranged->getParameterID();
            juce::ValueTree param(shaper::state::kParamType);
            param.setProperty(shaper::state::kIdProp, id, nullptr);
            param.setProperty(shaper::state::kValueProp, apvts.getRawParameterValue(id)->load(), nullptr);
            tree.appendChild(param, nullptr);
        }
    }

    tree.setProperty(shaper::state::kSelectedBandProperty, selectedBand.load(), nullptr);
    shaper::state::stamp(tree);
    return tree;
}

juce::String TeskShaperProcessor::savedText(Form form)
{
    const auto text = shaper::StateText::render(currentStateTree(), form);

    // The load kept the extras only when every later save can hold them; the bare state is
    // what goes should one not, as the values themselves always fit.
    return shaper::StateText::isReadable(text) ? text : shaper::StateText::render(bareStateTree(), form);
}

void TeskShaperProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    shaper::StateText::writeBinary(savedText(Form::host), destData);
}

void TeskShaperProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // Host projects and presets are outside input: JUCE's own getXmlFromBinary would hand
    // them to its XML reader unchecked.
    const auto xml = shaper::SafeXml::parseBinary(data, sizeInBytes);

    if (xml == nullptr)
        return;

    auto tree = shaper::StateText::toTree(*xml);

    if (tree.isValid())
        applyStateTree(tree);
}

void TeskShaperProcessor::applyStateTree(juce::ValueTree tree)
{
    // Whatever the loaded root is called, the parameter state keeps its own type, so that
    // later saves (and the default state file) stay readable.
    if (!tree.hasType(apvts.state.getType()))
    {
        juce::ValueTree renamed(apvts.state.getType());
        renamed.copyPropertiesAndChildrenFrom(tree, nullptr);
        tree = renamed;
    }

    shaper::state::replaceUnreadableNumbers(tree);
    shaper::state::migrate(tree);
    shaper::state::removeNonFiniteValues(tree);
    shaper::state::resetParametersAbsentFrom(apvts, tree);
    apvts.replaceState(tree);
    selectedBand.store(shaper::state::selectedBandOf(tree));
    dropExtrasUnlessSavable();
}

// A state may carry more than the parameters and the selected band: a newer version's
// parameters and settings, which have to survive a round trip through this version, or
// anything else. All of it stays while every later save can take it back, to the host and
// to the default state file, whatever values the user sets; otherwise all of it goes now,
// rather than a part that the newer version might not expect to see alone, or only from
// one of the saves.
void TeskShaperProcessor::dropExtrasUnlessSavable()
{
    const auto grown = withLongestValues(currentStateTree());

    for (const auto form : {Form::host, Form::file})
    {
        if (!shaper::StateText::isReadable(shaper::StateText::render(grown, form)))
        {
            apvts.replaceState(bareStateTree());
            return;
        }
    }
}

// The state as it saves once every value has taken its longest text. A value the loaded
// state lacked has no text yet, and its attribute comes when it changes; as the attribute
// may be the one too many, or push the ones after it onto a new line of the file, the whole
// state is rendered rather than a room counted per value.
juce::ValueTree TeskShaperProcessor::withLongestValues(juce::ValueTree tree) const
{
    std::vector<bool> present(static_cast<std::size_t>(getParameters().size()), false);

    // JUCE's parameter state takes a parameter's value from any child with its id.
    for (auto child : tree)
    {
        if (auto* parameter = apvts.getParameter(child[shaper::state::kIdProp].toString()))
        {
            child.setProperty(shaper::state::kValueProp, shaper::StateText::longestLaterText(child[shaper::state::kValueProp]),
                              nullptr);
            present[static_cast<std::size_t>(parameter->getParameterIndex())] = true;
        }
    }

    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);

        if (ranged == nullptr || present[static_cast<std::size_t>(parameter->getParameterIndex())])
            continue;

        juce::ValueTree child(shaper::state::kParamType);
        child.setProperty(shaper::state::kIdProp, ranged->getParameterID(), nullptr);
        child.setProperty(shaper::state::kValueProp, shaper::StateText::longestLaterText({}), nullptr);
        tree.appendChild(child, nullptr);
    }

    return tree;
}

bool TeskShaperProcessor::saveCurrentStateAsDefault()
{
    const auto text = savedText(Form::file);

    // A file that new instances would refuse to read is not worth writing.
    if (!shaper::StateText::isReadable(text))
        return false;

    const auto file = shaper::SettingsIO::defaultStateFile();

    if (!file.getParentDirectory().createDirectory().wasOk())
        return false;

    return file.replaceWithText(text, false, false, "\r\n");
}

bool TeskShaperProcessor::clearDefaultState()
{
    return shaper::SettingsIO::defaultStateFile().deleteFile();
}

bool TeskShaperProcessor::hasDefaultState() const
{
    return shaper::SettingsIO::defaultStateFile().existsAsFile();
}

bool TeskShaperProcessor::applyUserDefaultState()
{
    if (!loadUserDefaultState)
        return false;

    const auto file = shaper::SettingsIO::defaultStateFile();

    if (!file.existsAsFile())
        return false;

    const auto xml = shaper::SafeXml::parseFile(file);

    if (xml == nullptr)
        return false;

    auto tree = shaper::StateText::toTree(*xml);

    if (!tree.isValid() || !tree.hasType(apvts.state.getType()))
        return false;

    applyStateTree(tree);
    return true;
}

void TeskShaperProcessor::applyShippedDefaults()
{
    juce::ValueTree empty(apvts.state.getType());
    shaper::state::resetParametersAbsentFrom(apvts, empty);
    apvts.replaceState(empty);
    selectedBand.store(static_cast<int>(Band::Mid));
}

void TeskShaperProcessor::initialiseState()
{
    if (!applyUserDefaultState())
        applyShippedDefaults();
}

bool TeskShaperProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto stereo = juce::AudioChannelSet::stereo();

    if (layouts.getMainOutputChannelSet() != stereo || layouts.getMainInputChannelSet() != stereo)
        return false;

    if (layouts.inputBuses.size() <= 1)
        return true;

    const auto sidechain = layouts.getChannelSet(true, 1);
    return sidechain.isDisabled() || sidechain == juce::AudioChannelSet::mono() || sidechain == stereo;
}

float TeskShaperProcessor::rawValue(const juce::String& parameterID, float fallback) const
{
    const auto* value = apvts.getRawParameterValue(parameterID);

    if (value == nullptr)
        return fallback;

    // Broken automation (a NaN) counts as the parameter's default.
    if (const float current = value->load(std::memory_order_relaxed); std::isfinite(current))
        return current;

    const auto* parameter = apvts.getParameter(parameterID);
    return parameter->convertFrom0to1(parameter->getDefaultValue());
}

bool TeskShaperProcessor::isBandActive(Band band) const
{
    if (band == Band::Mid)
        return true;

    const auto* id = band == Band::Low ? ParameterIDs::bandLowActive : ParameterIDs::bandHighActive;
    return rawValue(id, 0.0f) >= 0.5f;
}

bool TeskShaperProcessor::isBandTransient(Band band) const
{
    return std::lround(rawValue(ParameterIDs::forBand(ParameterIDs::shaperTrigger, band), 0.0f)) == 1;
}

bool TeskShaperProcessor::isBandEnabled(Band band) const
{
    return rawValue(ParameterIDs::forBand(ParameterIDs::shaperEnabled, band), 0.0f) >= 0.5f;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TeskShaperProcessor();
}

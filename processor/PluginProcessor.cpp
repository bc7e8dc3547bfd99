#include "processor/PluginProcessor.h"

OrvellineAudioProcessor::OrvellineAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)
                               .withInput("Reference", juce::AudioChannelSet::stereo(), false)),
      engine(engine_create(48000.0f, 512)) {}

OrvellineAudioProcessor::~OrvellineAudioProcessor() { engine_destroy(engine); }

void OrvellineAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock) {
    engine_prepare(engine, static_cast<float>(sampleRate), juce::jmax(1, samplesPerBlock));
}

void OrvellineAudioProcessor::reset() { engine_reset(engine); }

bool OrvellineAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const {
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::stereo() && out != juce::AudioChannelSet::mono()) return false;
    return layouts.getMainInputChannelSet() == out;
}

void OrvellineAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) {
    juce::ScopedNoDenormals noDenormals;
    const int frames = buffer.getNumSamples();
    if (engine == nullptr || frames <= 0 || buffer.getNumChannels() < 2) return;
    engine_process(engine, buffer.getWritePointer(0), buffer.getWritePointer(1), nullptr, nullptr,
                   static_cast<size_t>(frames));
}

juce::AudioProcessorEditor* OrvellineAudioProcessor::createEditor() {
    return new juce::GenericAudioProcessorEditor(*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new OrvellineAudioProcessor(); }

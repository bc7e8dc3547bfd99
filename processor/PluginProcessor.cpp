#include "processor/PluginProcessor.h"
#include "processor/HostProbe.h"

#include "processor/InstanceRegistry.h"
#include "readings/ReadingsPublisher.h"
#if JUCE_WEB_BROWSER
#include "editor/PluginEditor.h"
#endif

#include <algorithm>
#include <cmath>

namespace {

constexpr int64_t kMainRingFrames = 524288;  // length of the engine's main history ring

// Beats further than this from zero cannot be counted exactly in a double.
constexpr double kLargestBeatIndex = 1.0e15;

bool isPositiveFinite(double v) noexcept { return std::isfinite(v) && v > 0.0; }

// How long a silent sidechain still counts as the reference: the reference's
// short-term loudness window.
constexpr double kSilentSidechainSeconds = 3.0;

// Every sample exactly zero (either sign); a NaN counts as sound.
bool isSilent(const float* x, int n) noexcept {
    for (int i = 0; i < n; ++i)
        if (x[i] != 0.0f) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared per-block facts

HostTransport::Values HostTransport::load() const noexcept {
    return {playing.load(std::memory_order_relaxed),     bpm.load(std::memory_order_relaxed),
            ppq.load(std::memory_order_relaxed),         barStartPpq.load(std::memory_order_relaxed),
            sigNum.load(std::memory_order_relaxed),      sigDen.load(std::memory_order_relaxed)};
}

void BeatPositionLog::clear() noexcept {
    for (auto& row : frames)
        for (auto& f : row) f.store(-1, std::memory_order_relaxed);
    for (auto& w : writeIndex) w.store(0, std::memory_order_relaxed);
}

int64_t BeatPositionLog::entry(int beat, int index) const noexcept {
    if (beat < 0 || beat >= kBeats || index < 0 || index >= kEntries) return -1;
    return frames[static_cast<size_t>(beat)][static_cast<size_t>(index)].load(std::memory_order_relaxed);
}

int32_t BeatPositionLog::newest(int beat) const noexcept {
    if (beat < 0 || beat >= kBeats) return 0;
    return writeIndex[static_cast<size_t>(beat)].load(std::memory_order_relaxed);
}

void BeatPositionLog::add(int beat, int64_t frame) noexcept {
    if (beat < 0 || beat >= kBeats) return;
    auto& index = writeIndex[static_cast<size_t>(beat)];
    const int32_t w = (index.load(std::memory_order_relaxed) + 1) % kEntries;
    frames[static_cast<size_t>(beat)][static_cast<size_t>(w)].store(frame, std::memory_order_relaxed);
    index.store(w, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Construction and lifecycle

OrvellineAudioProcessor::OrvellineAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)
                               .withInput("Reference", juce::AudioChannelSet::stereo(), true)),
      engine(engine_create(48000.0f, 512)),
      parameters(*this, nullptr, "OrvellineState", createParameterLayout()) {
    for (size_t i = 0; i < orvelline::engineTransferOrder.size(); ++i) {
        rawValues[i] = parameters.getRawParameterValue(orvelline::engineTransferOrder[i].id);
        jassert(rawValues[i] != nullptr);
    }
    beatPositionLog.clear();
    orvelline::hostProbe::enabled();

    auto& registry = InstanceRegistry::instance();
    registrySlot = registry.registerInstance(engine, {}, &instanceNumber);
    parameters.state.setProperty(orvelline::StateKeys::instanceName, registry.slotName(registrySlot), nullptr);

    // Host threads post track-name changes with a weak reference; the shared
    // anchor is made here, on the message thread, rather than by whichever
    // thread asks for it first.
    [[maybe_unused]] const juce::WeakReference<OrvellineAudioProcessor> anchor(this);

    readingsPublisher = std::make_unique<orvelline::ReadingsPublisher>(*this);
}

OrvellineAudioProcessor::~OrvellineAudioProcessor() {
    // Inside an LV2 or VST3 host the framework runs the plug-in's timers on a
    // message thread of its own, and the host may delete the instance from its
    // thread: the instance goes with the message thread held between two
    // messages, so no tick (this publisher's, the parameter tree's, or another
    // instance's editor reading its peers) runs on any of it as it goes. The
    // hold ends with the last member.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && !mm->isThisTheMessageThread())
        teardownHold.emplace();
    readingsPublisher.reset();
    orvelline::hostProbe::instanceEnding(*this);
    if (registrySlot >= 0 && registrySlot < 24) InstanceRegistry::instance().releaseInstance(registrySlot);
    registrySlot = -1;
    engine_destroy(engine);
    engine = nullptr;
    masterReference.clear();
}

void OrvellineAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock) {
    const int m = std::max(16, samplesPerBlock);
    auto resize = [m](juce::AudioBuffer<float>& buffer, int channels) {
        if (buffer.getNumChannels() != channels || buffer.getNumSamples() != m)
            buffer.setSize(channels, m, false, true, false);
        if (!buffer.hasBeenCleared()) buffer.clear();
    };
    resize(monoScratch, 1);
    resize(peerScratch, 2);
    engine_prepare(engine, static_cast<float>(sampleRate), samplesPerBlock > 0 ? samplesPerBlock : 1);
}

// Nothing to free; the host tests' probe (when enabled) reports here and in
// reset, before the host resets or destroys the instance.
void OrvellineAudioProcessor::releaseResources() { orvelline::hostProbe::instanceEnding(*this); }

void OrvellineAudioProcessor::setCurrentProgram(int) {
    for (auto* parameter : getParameters()) parameter->setValueNotifyingHost(parameter->getDefaultValue());
}

void OrvellineAudioProcessor::reset() {
    orvelline::hostProbe::instanceEnding(*this);
    engine_reset(engine);
}

bool OrvellineAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const {
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto main = layouts.getMainOutputChannelSet();
    if (layouts.getMainInputChannelSet() != main || (main != mono && main != stereo)) return false;
    if (layouts.inputBuses.size() >= 2) {
        const auto side = layouts.getChannelSet(true, 1);
        if (!side.isDisabled() && side != mono && side != stereo) return false;
    }
    return true;
}

juce::AudioProcessorEditor* OrvellineAudioProcessor::createEditor() {
#if JUCE_WEB_BROWSER
    return new OrvellineAudioProcessorEditor(*this);
#else
    // Builds without a web view (headless test builds) show the generic editor.
    return new juce::GenericAudioProcessorEditor(*this);
#endif
}

// ---------------------------------------------------------------------------
// The audio thread

void OrvellineAudioProcessor::copyTransport(int numSamples, int64_t& positionStamp) noexcept {
    positionStamp = -1;
    auto* head = getPlayHead();
    if (head == nullptr) return;
    const auto position = head->getPosition();
    if (!position.hasValue()) return;

    // Host values that cannot be used (not finite; bpm or time signature not
    // positive) fall back to the defaults, so nothing downstream divides by
    // them or casts them.
    const bool playing = position->getIsPlaying();
    hostTransport.playing.store(playing, std::memory_order_relaxed);

    const auto bpm = position->getBpm();
    const auto ppq = position->getPpqPosition();
    if (bpm.hasValue()) hostTransport.bpm.store(isPositiveFinite(*bpm) ? *bpm : 0.0, std::memory_order_relaxed);
    if (ppq.hasValue()) hostTransport.ppq.store(std::isfinite(*ppq) ? *ppq : 0.0, std::memory_order_relaxed);
    if (const auto sig = position->getTimeSignature(); sig.hasValue()) {
        hostTransport.sigNum.store(sig->numerator > 0 ? sig->numerator : 4, std::memory_order_relaxed);
        hostTransport.sigDen.store(sig->denominator > 0 ? sig->denominator : 4, std::memory_order_relaxed);
    }
    if (const auto barStart = position->getPpqPositionOfLastBarStart(); barStart.hasValue()) {
        double start = std::isfinite(*barStart) ? *barStart : 0.0;
        // A bar start later than the position is not this position's (Ardour
        // 7.3's VST3 host reports the next bar's at the start of a roll): the
        // bar start then follows from the position and the time signature.
        const double now = hostTransport.ppq.load(std::memory_order_relaxed);
        if (start > now + 1e-6) {
            const double barLength = 4.0 * hostTransport.sigNum.load(std::memory_order_relaxed) /
                                     hostTransport.sigDen.load(std::memory_order_relaxed);
            const double bars = std::floor(now / barLength);
            start = std::abs(bars) < kLargestBeatIndex ? bars * barLength : 0.0;
        }
        hostTransport.barStartPpq.store(start, std::memory_order_relaxed);
    }

    if (playing) {
        if (const auto time = position->getTimeInSamples(); time.hasValue()) positionStamp = *time + numSamples;
        // A position that is not finite carries no beat.
        if (bpm.hasValue() && ppq.hasValue() && std::isfinite(*ppq))
            logBeats(hostTransport.bpm.load(std::memory_order_relaxed), *ppq, numSamples);
    }
}

void OrvellineAudioProcessor::logBeats(double bpm, double ppq, int numSamples) noexcept {
    const double n = static_cast<double>(numSamples);
    const double sr = std::max(getSampleRate(), 1.0);
    const double barStart = hostTransport.barStartPpq.load(std::memory_order_relaxed);
    const int32_t sigNum = std::max(hostTransport.sigNum.load(std::memory_order_relaxed), 1);
    const int32_t sigDen = std::max(hostTransport.sigDen.load(std::memory_order_relaxed), 1);
    const double beatLen = 4.0 / static_cast<double>(sigDen);
    const double qps = bpm / 60.0 / sr;
    const double ppqEnd = ppq + n * qps;
    const int64_t write = static_cast<int64_t>(engine_write_position(engine));

    if (!(bpm > 0.0 && qps > 0.0)) return;
    const double first = ppq / beatLen;
    if (!(std::abs(first) < kLargestBeatIndex) || !(std::abs((ppq - barStart) / beatLen) < kLargestBeatIndex))
        return;

    const int64_t limit = static_cast<int64_t>(std::trunc(first)) + 64;
    for (auto i = static_cast<int64_t>(std::ceil(first - 1e-6));
         i < limit && ppqEnd > static_cast<double>(i) * beatLen; ++i) {
        const double beatPpq = static_cast<double>(i) * beatLen;
        const double offset = std::round((beatPpq - ppq) / qps);  // halves away from zero
        if (!(offset >= 0.0 && offset < n)) continue;
        const double beat = std::round((beatPpq - barStart) / beatLen);
        double k = std::fmod(beat, static_cast<double>(sigNum));
        if (k < 0.0) k += sigNum;
        if (k < BeatPositionLog::kBeats)
            beatPositionLog.add(static_cast<int>(k), (write + static_cast<int64_t>(offset)) % kMainRingFrames);
    }
}

void OrvellineAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) {
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    for (int ch = getTotalNumInputChannels(); ch < std::min(getTotalNumOutputChannels(), channels); ++ch)
        buffer.clear(ch, 0, n);

    const int outputChannels = std::min(getTotalNumOutputChannels(), channels);
    auto guardOutput = [&] {
        if (outputMuted.load(std::memory_order_relaxed))
            for (int ch = 0; ch < outputChannels; ++ch) buffer.clear(ch, 0, n);
    };

    const int mainChannels = std::min(getMainBusNumOutputChannels(), channels);
    if (engine == nullptr || n <= 0 || channels <= 0 || mainChannels <= 0) {
        guardOutput();
        return;
    }
    const auto frames = static_cast<size_t>(n);

    // Sidechain: the "Reference" bus when it is enabled.
    const float* refL = nullptr;
    const float* refR = nullptr;
    if (getBusCount(true) >= 2) {
        const int sideChannels = getChannelCountOfBus(true, 1);
        const int first = getChannelIndexInProcessBlockBuffer(true, 1, 0);
        if (sideChannels > 0 && first + sideChannels <= channels) {
            refL = buffer.getReadPointer(first);
            refR = sideChannels >= 2 ? buffer.getReadPointer(first + 1) : refL;
            if (refL == buffer.getReadPointer(0)) refL = refR = nullptr;
        }
    }
    // A host that leaves the sidechain unconnected feeds it silence (an LV2
    // host must give the port a buffer). Once it has been silent for as long
    // as the reference's longest meter window, the reference meters have
    // settled on silence and it counts as no reference, so the engine spends
    // nothing on it; its first sound makes it the reference again.
    if (refL != nullptr) {
        const bool silent = isSilent(refL, n) && (refR == refL || isSilent(refR, n));
        silentSidechainFrames = silent ? silentSidechainFrames + n : 0;
        if (static_cast<double>(silentSidechainFrames) >= kSilentSidechainSeconds * getSampleRate())
            refL = refR = nullptr;
    }
    int32_t source = refL != nullptr ? 1 : 0;

    int64_t positionStamp = -1;
    copyTransport(n, positionStamp);

    // A peer's audio takes precedence over the sidechain when it can be read.
    // The slot is read only while it still holds the instance that was chosen.
    const int32_t peer = peerSlot.load(std::memory_order_relaxed);
    if (peer >= 0 && peerScratch.getNumChannels() >= 2 && peerScratch.getNumSamples() >= n) {
        float* peerL = peerScratch.getWritePointer(0);
        float* peerR = peerScratch.getWritePointer(1);
        const int32_t number = peerNumber.load(std::memory_order_relaxed);
        if (InstanceRegistry::instance().readPeerAudio(peer, peerL, peerR, frames, positionStamp, number)) {
            refL = peerL;
            refR = peerR;
            source = 2;
        }
    }
    referenceSource.store(source, std::memory_order_relaxed);

    forEachEngineValue([this](uint32_t index, float value) { engine_set_param(engine, index, value); });

    float* left = buffer.getWritePointer(0);
    float* right = left;
    if (mainChannels >= 2) {
        right = buffer.getWritePointer(1);
    } else if (monoScratch.getNumSamples() >= n) {
        right = monoScratch.getWritePointer(0);
        std::copy(left, left + n, right);
    }

    engine_process(engine, left, right, refL, refR, frames);
    InstanceRegistry::instance().publishAudio(registrySlot, left, right, frames, positionStamp);
    guardOutput();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new OrvellineAudioProcessor(); }

// A small plug-in host for the bundle tests, built on the framework's own VST3
// and LV2 hosting classes.
//
//   plugin_host run <bundle> <out-dir>
//     Loads three instances of the bundle into this one process (the first
//     with its "Reference" sidechain enabled, the others with it disabled),
//     gives every instance a scripted play head, and plays blocks of several
//     sizes: the first instance gets a tone on its main input and noise on its
//     sidechain, the second another tone, the third silence while it takes the
//     first as its reference (through its saved state). Then the first
//     instance's state goes into a fresh fourth instance, and bad state blobs
//     go into a fifth. Everything measured is written to <out-dir>: report.json
//     and the state blobs (the processors themselves report through
//     ORVELLINE_HOST_PROBE).
//
//   plugin_host bench <bundle> <blocks>
//     One instance, sidechain off, 512-frame blocks of a tone: prints the mean
//     time of one processBlock call through the host (bench/ compares it
//     with the processor called directly).
//
//   plugin_host mixed <vst3 bundle> <lv2 bundle> <out-dir>
//     Three instances of each bundle in this one process, playing a tone for
//     a few seconds while the message loop runs: <out-dir>/live holds a copy
//     of the readings folder then, and <out-dir>/after_one_gone the folder
//     after the first LV2 instance is gone (HOME is the caller's).
//
//   plugin_host editor <bundle>
//     Opens the plug-in's editor in a window, keeps it up for a few seconds
//     (with ORVELLINE_GUI_PROBE, until the editor's page check is done) and
//     closes it again.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr double kSampleRate = 48000.0;
constexpr int kMaxBlock = 512;
constexpr double kBpm = 120.0;
constexpr double kStartPpq = 0.75;  // a quarter before the second beat
const std::vector<int> kBlockSizes{512, 128, 301, 37, 480, 256};

[[noreturn]] void fail(const juce::String& message) {
    std::fprintf(stderr, "plugin_host: %s\n", message.toRawUTF8());
    std::fflush(stderr);
    std::_Exit(2);
}

// A play head that runs at kBpm in 3/4 from kStartPpq, moved on by the host
// after every block.
class ScriptedPlayHead final : public juce::AudioPlayHead {
public:
    juce::Optional<PositionInfo> getPosition() const override {
        PositionInfo info;
        info.setIsPlaying(true);
        info.setBpm(kBpm);
        info.setTimeSignature(TimeSignature{3, 4});
        info.setTimeInSamples(samples);
        const double ppq = kStartPpq + static_cast<double>(samples) * kBpm / 60.0 / kSampleRate;
        info.setPpqPosition(ppq);
        info.setPpqPositionOfLastBarStart(std::floor(ppq / 3.0) * 3.0);
        info.setTimeInSeconds(static_cast<double>(samples) / kSampleRate);
        return info;
    }
    juce::int64 samples = 0;
};

struct Hosted {
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    ScriptedPlayHead head;
    double costSeconds = 0.0;
    juce::int64 blocks = 0;
};

std::unique_ptr<juce::AudioPluginInstance> load(juce::AudioPluginFormatManager& formats, const juce::String& bundle) {
    for (auto* format : formats.getFormats()) {
        if (!format->fileMightContainThisPluginType(bundle)) continue;
        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile(types, bundle);
        if (types.isEmpty()) continue;
        juce::String error;
        auto plugin = formats.createPluginInstance(*types[0], kSampleRate, kMaxBlock, error);
        if (plugin == nullptr) fail("cannot load " + bundle + ": " + error);
        return plugin;
    }
    fail("no format loads " + bundle);
}

bool isVst3(juce::AudioPluginInstance& p) { return p.getPluginDescription().pluginFormatName == "VST3"; }

void prepare(Hosted& h, bool sidechain) {
    auto& p = *h.plugin;
    auto layout = p.getBusesLayout();
    if (layout.inputBuses.size() < 2) fail("the plug-in has no sidechain bus");
    layout.inputBuses.getReference(1) = sidechain ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
    // An LV2 plug-in's ports are fixed: there the sidechain stays on and is
    // fed silence.
    if (!p.setBusesLayout(layout) && isVst3(p)) fail("the host's bus layout was refused");
    p.setPlayHead(&h.head);
    p.setRateAndBufferSizeDetails(kSampleRate, kMaxBlock);
    p.prepareToPlay(kSampleRate, kMaxBlock);
}

// The processor's own blob inside the host's state: the VST3 host keeps the
// component's stream in base64 inside its XML, the LV2 host a Turtle text
// whose state string carries the blob in base64.

juce::MemoryBlock hostState(juce::AudioPluginInstance& p) {
    juce::MemoryBlock blob;
    p.getStateInformation(blob);
    return blob;
}

// [start, end) of the LV2 state string's base64 text.
juce::Range<int> lv2Literal(const juce::String& text) {
    const int key = text.indexOf("StateString>");
    const int open = key < 0 ? -1 : text.indexOfChar(key, '"');
    const int close = open < 0 ? -1 : text.indexOfChar(open + 1, '"');
    if (close < 0) fail("the LV2 state carries no state string");
    return {open + 1, close};
}

juce::MemoryBlock innerState(juce::AudioPluginInstance& p, const juce::MemoryBlock& host) {
    juce::MemoryBlock inner;
    if (isVst3(p)) {
        auto xml = juce::AudioProcessor::getXmlFromBinary(host.getData(), static_cast<int>(host.getSize()));
        auto* component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
        if (component == nullptr || !inner.fromBase64Encoding(component->getAllSubText()))
            fail("the VST3 state carries no component stream");
    } else {
        const auto text = host.toString();
        if (!inner.fromBase64Encoding(text.substring(lv2Literal(text).getStart(), lv2Literal(text).getEnd())))
            fail("the LV2 state string is not base64");
    }
    return inner;
}

juce::MemoryBlock withInnerState(juce::AudioPluginInstance& p, const juce::MemoryBlock& host,
                                 const juce::MemoryBlock& inner) {
    juce::MemoryBlock out;
    if (isVst3(p)) {
        auto xml = juce::AudioProcessor::getXmlFromBinary(host.getData(), static_cast<int>(host.getSize()));
        auto* component = xml->getChildByName("IComponent");
        component->deleteAllTextElements();
        component->addTextElement(inner.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary(*xml, out);
    } else {
        const auto text = host.toString();
        const auto range = lv2Literal(text);
        const auto changed = text.substring(0, range.getStart()) + inner.toBase64Encoding() + text.substring(range.getEnd());
        out.append(changed.toRawUTF8(), changed.getNumBytesAsUTF8());
    }
    return out;
}

juce::MemoryBlock stateOf(juce::AudioPluginInstance& p) { return innerState(p, hostState(p)); }

juce::String stateXml(const juce::MemoryBlock& blob) {
    if (auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize())))
        return xml->toString(juce::XmlElement::TextFormat{}.singleLine());
    return {};
}

void setInner(juce::AudioPluginInstance& p, const juce::MemoryBlock& inner) {
    const auto host = withInnerState(p, hostState(p), inner);
    p.setStateInformation(host.getData(), static_cast<int>(host.getSize()));
}

void save(const juce::File& dir, const juce::String& name, const juce::MemoryBlock& blob) {
    if (!dir.getChildFile(name).replaceWithData(blob.getData(), blob.getSize())) fail("cannot write " + name);
}

// One block through one instance: main input from `source`, sidechain from
// `side` when that bus is on. Returns the main output's first channel.
void playBlock(Hosted& h, juce::AudioBuffer<float>& buffer, int n,
               const std::function<float(int ch, juce::int64 frame)>& source,
               const std::function<float(int ch, juce::int64 frame)>& side, std::vector<float>* outputLeft) {
    auto& p = *h.plugin;
    const int channels = std::max(p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    buffer.setSize(channels, n, false, false, true);
    buffer.clear();
    const int mainIn = p.getChannelCountOfBus(true, 0);
    for (int ch = 0; ch < mainIn; ++ch)
        for (int i = 0; i < n; ++i) buffer.setSample(ch, i, source(ch, h.head.samples + i));
    if (p.getBusCount(true) >= 2 && p.getBus(true, 1)->isEnabled()) {
        const int first = p.getChannelIndexInProcessBlockBuffer(true, 1, 0);
        for (int ch = 0; ch < p.getChannelCountOfBus(true, 1); ++ch)
            for (int i = 0; i < n; ++i) buffer.setSample(first + ch, i, side(ch, h.head.samples + i));
    }
    juce::MidiBuffer midi;
    const auto start = std::chrono::steady_clock::now();
    p.processBlock(buffer, midi);
    h.costSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++h.blocks;
    if (outputLeft != nullptr)
        for (int i = 0; i < n; ++i) outputLeft->push_back(buffer.getSample(0, i));
    h.head.samples += n;
}

juce::var toVar(const std::vector<float>& v) {
    juce::Array<juce::var> a;
    for (float x : v) a.add(x);
    return a;
}

int runScene(const juce::String& bundle, const juce::File& outDir) {
    juce::AudioPluginFormatManager formats;
    formats.addFormat(new juce::VST3PluginFormat());
    formats.addFormat(new juce::LV2PluginFormat());
    outDir.createDirectory();

    std::vector<Hosted> hosts(3);
    for (auto& h : hosts) h.plugin = load(formats, bundle);
    prepare(hosts[0], true);
    prepare(hosts[1], false);
    prepare(hosts[2], false);

    // The third takes the first as its reference, by the name the first's
    // state carries.
    const auto firstXml = juce::parseXML(stateXml(stateOf(*hosts[0].plugin)));
    if (firstXml == nullptr) fail("the first instance's state is not in the compact form");
    const auto firstName = firstXml->getStringAttribute("instanceName");
    {
        auto xml = juce::parseXML(stateXml(stateOf(*hosts[2].plugin)));
        if (xml == nullptr) fail("the third instance's state is not in the compact form");
        xml->setAttribute("refPeer", firstName);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary(*xml, blob);
        setInner(*hosts[2].plugin, blob);
    }

    auto tone = [](double hz, float amp) {
        return [hz, amp](int, juce::int64 frame) {
            return amp * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * hz *
                                                     static_cast<double>(frame) / kSampleRate));
        };
    };
    juce::Random random(27);
    auto noise = [&random](int, juce::int64) { return (random.nextFloat() * 2.0f - 1.0f) * 0.25f; };
    auto silence = [](int, juce::int64) { return 0.0f; };

    juce::AudioBuffer<float> buffer;
    // Long enough for a silent sidechain to stop counting as the reference.
    const juce::int64 total = static_cast<juce::int64>(kSampleRate * 3.5);
    std::vector<int> sizes;
    for (size_t b = 0; hosts[0].head.samples < total; ++b) {
        const int n = kBlockSizes[b % kBlockSizes.size()];
        sizes.push_back(n);
        playBlock(hosts[0], buffer, n, tone(1000.0, 0.5f), noise, nullptr);
        playBlock(hosts[1], buffer, n, tone(250.0, 0.1f), silence, nullptr);
        playBlock(hosts[2], buffer, n, silence, silence, nullptr);
    }

    // State: a parameter moved on the first instance reaches a fresh one.
    auto* moved = hosts[0].plugin->getParameters()[0];
    moved->setValueNotifyingHost(moved->getValue() < 0.5f ? 0.75f : 0.25f);
    const auto savedHost = hostState(*hosts[0].plugin);
    save(outDir, "first.state", innerState(*hosts[0].plugin, savedHost));

    Hosted fresh;
    fresh.plugin = load(formats, bundle);
    prepare(fresh, false);
    fresh.plugin->setStateInformation(savedHost.getData(), static_cast<int>(savedHost.getSize()));
    save(outDir, "fresh.state", stateOf(*fresh.plugin));

    // The one program ("Default") puts every parameter back to its default.
    bool programRestoresDefaults = fresh.plugin->getNumPrograms() == 1;
    fresh.plugin->setCurrentProgram(0);
    for (int i = 0; i < 4; ++i) playBlock(fresh, buffer, 256, silence, silence, nullptr);
    for (auto* param : fresh.plugin->getParameters())
        programRestoresDefaults = programRestoresDefaults && std::abs(param->getValue() - param->getDefaultValue()) < 1e-6f;

    // Bad blobs through the host's state call: the instance keeps its state
    // and goes on processing.
    Hosted victim;
    victim.plugin = load(formats, bundle);
    prepare(victim, false);
    auto* victimParam = victim.plugin->getParameters()[0];
    victimParam->setValueNotifyingHost(victimParam->getValue() < 0.5f ? 0.8f : 0.2f);
    const auto before = stateOf(*victim.plugin);
    save(outDir, "victim_before.state", before);
    juce::Array<juce::var> refusals;
    for (const auto& bad : juce::File(outDir.getChildFile("bad")).findChildFiles(juce::File::findFiles, false)) {
        juce::MemoryBlock blob;
        bad.loadFileAsData(blob);
        setInner(*victim.plugin, blob);
        std::vector<float> out;
        playBlock(victim, buffer, 256, tone(500.0, 0.5f), silence, &out);
        float peak = 0.0f;
        bool finite = true;
        for (float x : out) {
            peak = std::max(peak, std::abs(x));
            finite = finite && std::isfinite(x);
        }
        auto* row = new juce::DynamicObject();
        row->setProperty("file", bad.getFileName());
        row->setProperty("unchanged", stateOf(*victim.plugin) == before);
        row->setProperty("outputPeak", finite ? peak : -1.0f);
        refusals.add(juce::var(row));
    }

    // Mono: main in and out mono, a mono sidechain; a mono main bus with a
    // stereo output is refused. (An LV2 plug-in's ports are fixed.)
    Hosted mono;
    mono.plugin = load(formats, bundle);
    auto monoLayout = mono.plugin->getBusesLayout();
    monoLayout.inputBuses.getReference(0) = juce::AudioChannelSet::mono();
    monoLayout.outputBuses.getReference(0) = juce::AudioChannelSet::mono();
    monoLayout.inputBuses.getReference(1) = juce::AudioChannelSet::mono();
    auto mixedLayout = monoLayout;
    mixedLayout.outputBuses.getReference(0) = juce::AudioChannelSet::stereo();
    const bool mixedAccepted = mono.plugin->checkBusesLayoutSupported(mixedLayout);
    const bool monoAccepted = mono.plugin->setBusesLayout(monoLayout);
    mono.plugin->setPlayHead(&mono.head);
    mono.plugin->prepareToPlay(kSampleRate, kMaxBlock);
    std::vector<float> monoOut;
    for (int i = 0; i < 8; ++i) playBlock(mono, buffer, 256, tone(500.0, 0.5f), tone(100.0, 0.25f), &monoOut);
    float monoPeak = 0.0f;
    for (float x : monoOut) monoPeak = std::max(monoPeak, std::isfinite(x) ? std::abs(x) : 99.0f);

    auto* report = new juce::DynamicObject();
    const juce::var keep(report);
    report->setProperty("format", hosts[0].plugin->getPluginDescription().pluginFormatName);
    report->setProperty("firstName", firstName);
    report->setProperty("sampleRate", kSampleRate);
    report->setProperty("bpm", kBpm);
    report->setProperty("startPpq", kStartPpq);
    report->setProperty("sigNum", 3);
    juce::Array<juce::var> sizeList;
    for (int n : sizes) sizeList.add(n);
    report->setProperty("blockSizes", sizeList);
    report->setProperty("samples", hosts[0].head.samples);
    report->setProperty("refusals", refusals);
    report->setProperty("monoAccepted", monoAccepted);
    report->setProperty("monoMainChannels", mono.plugin->getChannelCountOfBus(true, 0));
    report->setProperty("monoSidechainChannels", mono.plugin->getChannelCountOfBus(true, 1));
    report->setProperty("mixedAccepted", mixedAccepted);
    report->setProperty("monoOutputPeak", monoPeak);
    report->setProperty("programRestoresDefaults", programRestoresDefaults);
    double cost = 0.0;
    juce::int64 blocks = 0;
    for (auto& h : hosts) {
        cost += h.costSeconds;
        blocks += h.blocks;
    }
    report->setProperty("processBlockMicros", blocks > 0 ? cost / static_cast<double>(blocks) * 1e6 : 0.0);
    outDir.getChildFile("report.json").replaceWithText(juce::JSON::toString(keep));

    // Instances end in load order, each one reporting what it saw.
    for (auto& h : hosts) h.plugin->releaseResources();
    for (auto& h : hosts) h.plugin.reset();
    fresh.plugin.reset();
    victim.plugin.reset();
    mono.plugin.reset();
    return 0;
}

int runBench(const juce::String& bundle, int blocks) {
    juce::AudioPluginFormatManager formats;
    formats.addFormat(new juce::VST3PluginFormat());
    formats.addFormat(new juce::LV2PluginFormat());
    Hosted h;
    h.plugin = load(formats, bundle);
    prepare(h, false);
    juce::AudioBuffer<float> buffer;
    auto tone = [](int, juce::int64 frame) {
        return 0.5f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 *
                                                  static_cast<double>(frame) / kSampleRate));
    };
    auto silence = [](int, juce::int64) { return 0.0f; };
    for (int i = 0; i < 200; ++i) playBlock(h, buffer, kMaxBlock, tone, silence, nullptr);
    h.costSeconds = 0.0;
    h.blocks = 0;
    for (int i = 0; i < blocks; ++i) playBlock(h, buffer, kMaxBlock, tone, silence, nullptr);
    std::printf("%s %.3f us per block\n", h.plugin->getPluginDescription().pluginFormatName.toRawUTF8(),
                h.costSeconds / static_cast<double>(h.blocks) * 1e6);
    h.plugin->releaseResources();
    h.plugin.reset();
    return 0;
}

int runMixed(const juce::String& vst3, const juce::String& lv2, const juce::File& outDir) {
    juce::AudioPluginFormatManager formats;
    formats.addFormat(new juce::VST3PluginFormat());
    formats.addFormat(new juce::LV2PluginFormat());
    std::vector<Hosted> hosts(6);
    for (size_t i = 0; i < hosts.size(); ++i) {
        hosts[i].plugin = load(formats, i % 2 == 0 ? lv2 : vst3);
        prepare(hosts[i], false);
    }
    auto tone = [](int, juce::int64 frame) {
        return 0.25f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 330.0 *
                                                   static_cast<double>(frame) / kSampleRate));
    };
    auto silence = [](int, juce::int64) { return 0.0f; };
    const auto live = juce::File::getSpecialLocation(juce::File::userHomeDirectory)
                          .getChildFile(".config/VornLabs/Orvelline/live");
    auto copyLive = [&](const juce::String& name) {
        const auto dest = outDir.getChildFile(name);
        dest.createDirectory();
        for (const auto& f : live.findChildFiles(juce::File::findFiles, false, "*.json"))
            f.copyFileTo(dest.getChildFile(f.getFileName()));
    };
    juce::AudioBuffer<float> buffer;
    // Two and a half seconds of audio in real time, so that every publisher
    // writes its file at least twice.
    for (int step = 0; step < 250; ++step) {
        for (auto& h : hosts) playBlock(h, buffer, 480, tone, silence, nullptr);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
    copyLive("live");
    hosts[0].plugin.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1500);
    copyLive("after_one_gone");
    for (auto& h : hosts) h.plugin.reset();
    return 0;
}

int runEditor(const juce::String& bundle) {
    // A window manager makes the window-state atoms; on a bare virtual
    // display nobody has, and the framework asks for them only if they exist,
    // then uses a missing one when the embedded editor is placed.
    if (auto* display = XOpenDisplay(nullptr)) {
        for (const char* name : {"WM_STATE", "WM_CHANGE_STATE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                 "_NET_WM_WINDOW_TYPE", "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW",
                                 "_NET_WM_PING"})
            XInternAtom(display, name, False);
        XCloseDisplay(display);
    }
    juce::AudioPluginFormatManager formats;
    formats.addFormat(new juce::VST3PluginFormat());
    formats.addFormat(new juce::LV2PluginFormat());
    Hosted h;
    h.plugin = load(formats, bundle);
    prepare(h, false);
    auto* editor = h.plugin->createEditorIfNeeded();
    if (editor == nullptr) fail("the plug-in made no editor");
    auto window = std::make_unique<juce::DocumentWindow>("plugin_host", juce::Colours::black,
                                                         juce::DocumentWindow::closeButton);
    window->setUsingNativeTitleBar(true);
    window->setContentNonOwned(editor, true);
    window->setVisible(true);
    std::printf("editor %d x %d\n", editor->getWidth(), editor->getHeight());
    std::fflush(stdout);
    // Up for a few seconds, or, when the editor's GUI probe writes to a file,
    // until its page check is done (at most a minute).
    const juce::File probe(juce::SystemStats::getEnvironmentVariable("ORVELLINE_GUI_PROBE", {}));
    const bool probed = probe.getFullPathName().isNotEmpty() && juce::File::isAbsolutePath(probe.getFullPathName());
    for (int waited = 0; waited < (probed ? 60000 : 4000); waited += 100) {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
        if (probed && (probe.loadFileAsString().contains(" probe done") ||
                       probe.loadFileAsString().contains(" web view missing: ")))
            break;
    }
    window->setVisible(false);
    window->clearContentComponent();
    delete editor;
    window.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(500);
    h.plugin->releaseResources();
    h.plugin.reset();
    std::printf("editor closed\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) fail("usage: plugin_host run <bundle> <out-dir> | editor <bundle>");
    const juce::ScopedJuceInitialiser_GUI gui;
    const juce::String mode(argv[1]);
    const juce::String bundle = juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]).getFullPathName();
    if (mode == "run" && argc >= 4)
        return runScene(bundle, juce::File::getCurrentWorkingDirectory().getChildFile(argv[3]));
    if (mode == "editor") return runEditor(bundle);
    if (mode == "bench" && argc >= 4) return runBench(bundle, juce::String(argv[3]).getIntValue());
    if (mode == "mixed" && argc >= 5)
        return runMixed(bundle, juce::File::getCurrentWorkingDirectory().getChildFile(argv[3]).getFullPathName(),
                        juce::File::getCurrentWorkingDirectory().getChildFile(argv[4]));
    fail("unknown mode " + mode);
}

// Plays audio through processors and prints what the editor would send, for
// the Python tests that decode it with their own readers.
//
//   editor_spectrum_tool play CONFIG.json IN.f32 OUT.f32
//     CONFIG: {sampleRate, block, analyser: {...}, tickMs, keySeconds, scene,
//     seconds}. IN: interleaved float32 frames (left, right, reference left,
//     reference right), or, with scene > 0, the test scene for seconds. With
//     tickMs a spectrum event follows every tickMs of audio (the key capture,
//     asked for keySeconds, runs on them), else one follows the audio. OUT
//     receives the processed output (left, right). The last event goes to
//     stdout as one JSON line. With "snapshots" in CONFIG, the editor's
//     snapshot natives take part (the product folder follows HOME): each of
//     its calls {"name": native, "arg": value, "at": event} is made before
//     that event's audio (at 0 when not given), its reply to stdout as one
//     line.
//   editor_spectrum_tool bands RATE BLOCK IN.f32
//     The twelfth-octave bands of the float32 dB bins in IN, as a JSON array.
//   editor_spectrum_tool scripts DIR
//     For a table of events, the script the framework's emit would run
//     (DIR/<case>.framework.js) and the one the editor's writer produces
//     (DIR/<case>.ours.js).
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <vector>

#include "editor/MetersEvent.h"
#include "editor/SnapshotNatives.h"
#include "editor/SpectrumEvent.h"
#include "editor/ViewNatives.h"
#include "processor/InstanceRegistry.h"
#include "processor/PluginProcessor.h"
#include "tests/support/editor_side.h"

namespace {

struct Player {
    OrvellineAudioProcessor p;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int block;

    Player(double sr, int blockSize, bool sidechain) : block(blockSize) {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(juce::AudioChannelSet::stereo());
        layout.inputBuses.add(sidechain ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled());
        layout.outputBuses.add(juce::AudioChannelSet::stereo());
        p.setBusesLayout(layout);
        p.setRateAndBufferSizeDetails(sr, block);
        p.prepareToPlay(sr, block);
        buffer.setSize(p.getTotalNumInputChannels(), block);
    }
    // n frames from in (4 floats a frame; nullptr for silence) into out (2 a frame).
    void play(const float* in, size_t frames, float* out) {
        for (size_t t = 0; t < frames; t += static_cast<size_t>(block)) {
            const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), frames - t));
            buffer.setSize(buffer.getNumChannels(), n, false, false, true);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample(ch, i, in != nullptr ? in[(t + size_t(i)) * 4 + size_t(ch)] : 0.0f);
            p.processBlock(buffer, midi);
            if (out != nullptr)
                for (int i = 0; i < n; ++i) {
                    out[(t + size_t(i)) * 2] = buffer.getSample(0, i);
                    out[(t + size_t(i)) * 2 + 1] = buffer.getSample(1, i);
                }
        }
    }
};

using orvtest::EditorSide;

juce::String oneLine(const juce::var& v) {
    return juce::JSON::toString(v, juce::JSON::FormatOptions{}.withSpacing(juce::JSON::Spacing::none));
}

int play(const char* configPath, const char* inPath, const char* outPath) {
    const auto config = juce::JSON::parse(juce::File(configPath));
    if (!config.isObject()) return 2;
    const double sr = config["sampleRate"];
    const int block = config["block"];
    const int scene = config.getProperty("scene", 0);
    const double tickMs = config.getProperty("tickMs", 0.0);

    std::vector<float> input;
    size_t frames = 0;
    if (scene > 0) {
        frames = static_cast<size_t>(static_cast<double>(config["seconds"]) * sr);
    } else {
        juce::MemoryBlock data;
        if (!juce::File(inPath).loadFileAsData(data)) return 2;
        frames = data.getSize() / (4 * sizeof(float));
        input.resize(frames * 4);
        std::memcpy(input.data(), data.getData(), frames * 4 * sizeof(float));
    }
    Player player(sr, block, !config.getProperty("noSidechain", false));
    if (scene > 0)
        if (auto* param = player.p.parameters.getParameter(orvelline::ParamIDs::simulate))
            param->setValueNotifyingHost(param->convertTo0to1(static_cast<float>(scene)));
    EditorSide side(player.p);
    if (config.hasProperty("analyser")) side.natives.setAnalyser({config["analyser"]});
    if (config.hasProperty("keySeconds")) {
        auto* args = new juce::DynamicObject();
        args->setProperty("seconds", config["keySeconds"]);
        side.key.request({juce::var(args)});
    }

    std::vector<float> out(frames * 2);
    juce::var event;
    uint32_t now = 1000;
    std::unique_ptr<orvelline::SnapshotNatives> snapshots;
    if (auto* calls = config["snapshots"].getArray()) {
        snapshots = std::make_unique<orvelline::SnapshotNatives>(
            player.p, side.spectrum, [](const juce::String&, const juce::var&, LiveBridge::Callback, int) {},
            [&now] { return now; });
        side.spectrum.setStore(snapshots.get());
    }
    auto callsAt = [&](int index) {
        if (auto* calls = config["snapshots"].getArray())
            for (const auto& c : *calls) {
                if (static_cast<int>(c.getProperty("at", 0)) != index) continue;
                juce::var reply = "no such native";
                juce::Array<juce::var> args;
                if (c.hasProperty("arg")) args.add(c["arg"]);
                if (auto fn = snapshots->find(c["name"].toString())) fn(args, [&](const juce::var& r) { reply = r; });
                std::cout << oneLine(reply) << std::endl;
            }
    };
    const size_t step = tickMs > 0.0 ? static_cast<size_t>(tickMs * sr / 1000.0) : frames;
    int index = 0;
    for (size_t t = 0; t < frames; t += step, ++index) {
        callsAt(index);
        const size_t n = std::min(step, frames - t);
        player.play(input.empty() ? nullptr : input.data() + t * 4, n, out.data() + t * 2);
        now += static_cast<uint32_t>(tickMs);
        if (tickMs > 0.0) event = side.spectrum.build(side.inputs(now));
    }
    if (!(tickMs > 0.0)) event = side.spectrum.build(side.inputs(now));
    side.spectrum.setStore(nullptr);
    if (!juce::File(outPath).replaceWithData(out.data(), out.size() * sizeof(float))) return 4;
    std::cout << oneLine(event) << std::endl;
    return 0;
}

int bands(const char* rate, const char* block, const char* inPath) {
    juce::MemoryBlock data;
    if (!juce::File(inPath).loadFileAsData(data)) return 2;
    std::vector<float> bins(data.getSize() / 4);
    std::memcpy(bins.data(), data.getData(), bins.size() * 4);
    float out[orvelline::kBands];
    orvelline::binsToBands(bins.data(), bins.size(), std::atof(rate), std::atoi(block), out);
    juce::Array<juce::var> list;
    for (float v : out) list.add(static_cast<double>(v));
    std::cout << oneLine(list) << std::endl;
    return 0;
}

// ---------------------------------------------------------------------------
// Scripts of both paths

// The framework's emit: its JSON on one line, backslashes and single quotes
// escaped, in a single-quoted literal.
juce::String frameworkScript(const char* id, const juce::var& payload) {
    const auto json = juce::JSON::toString(payload, true);
    const auto escaped = json.replace("\\", "\\\\").replace("'", "\\'");
    return "window.__JUCE__.backend.emitByBackend(" + juce::String(id).quoted() + ", " + escaped.quoted('\'') + ");";
}

bool save(const juce::File& dir, const juce::String& name, const juce::String& framework, const juce::String& ours) {
    return dir.getChildFile(name + ".framework.js").replaceWithText(framework, false, false, nullptr) &&
           dir.getChildFile(name + ".ours.js").replaceWithText(ours, false, false, nullptr);
}

int scripts(const char* dirPath) {
    const juce::File dir(dirPath);
    dir.createDirectory();
    constexpr double sr = 48000.0;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    // A named instance with a reference and a peer with an awkward name.
    Player main(sr, 512, true), peer(sr, 512, false);
    main.p.setInstanceName(juce::String::fromUTF8("Main \"quoted\" \\ back'slash"));
    peer.p.setInstanceName(juce::String::fromUTF8("Bässe \xe2\x9c\x93 \xf0\x9f\x8e\xb8 tab\tnew\nline"));
    std::vector<float> in(48000 * 4);
    for (size_t i = 0; i < 48000; ++i) {
        const float s = 0.4f * std::sin(0.01f * float(i)), c = 0.2f * std::cos(0.003f * float(i));
        in[i * 4] = s, in[i * 4 + 1] = c, in[i * 4 + 2] = 0.5f * c, in[i * 4 + 3] = -s;
    }
    main.play(in.data(), 48000, nullptr);
    peer.play(in.data(), 48000, nullptr);

    // Meters events: a plain one, one with non-finite figures and awkward
    // texts, one whose wave is empty.
    struct MetersCase {
        const char* name;
        bool odd;
        bool noEngine;
    };
    for (const auto& c : {MetersCase{"meters_plain", false, false}, MetersCase{"meters_odd_values", true, false},
                          MetersCase{"meters_no_engine", false, true}}) {
        orvelline::MetersEventInputs inputs;
        inputs.engine = c.noEngine ? nullptr : main.p.getEngine();
        engine_read_meters(inputs.engine, &inputs.meters);
        inputs.refActive = inputs.meters.refActive > 0.5f;
        inputs.sampleRate = sr;
        inputs.transport = {true, 123.456, 17.25, 16.0, 7, 8};
        inputs.refPeer = c.odd ? juce::String::fromUTF8("R\xc3\xa9" "f \"x\" \\y\\ 'z' \xe6\x97\xa5") : "Bass";
        inputs.snapshot.loaded = c.odd;
        inputs.snapshot.name = juce::String::fromUTF8("Snap\\shot \"1\" \x01 ctl");
        inputs.hostMs = 1.0 / 3.0, inputs.hostMetersMs = 1e-7, inputs.hostSpectrumMs = 12345678.9;
        if (c.odd) {
            inputs.meters.rmsL = nan, inputs.meters.peakR = inf, inputs.meters.lufsI = -inf;
            inputs.meters.harshCrest[1] = nan;
            inputs.hostPeersMs = std::numeric_limits<double>::quiet_NaN();
        }
        std::vector<float> s1(1024), w1(2400), r1(2400);
        orvelline::VarEventWriter v;
        v.begin("orvellineMeters");
        orvelline::writeMetersEvent(inputs, {s1.data(), w1.data(), r1.data()}, v);
        orvelline::JsonEventWriter j;
        j.begin("orvellineMeters");
        orvelline::writeMetersEvent(inputs, {s1.data(), w1.data(), r1.data()}, j);
        j.end();
        if (!save(dir, c.name, frameworkScript("orvellineMeters", v.get()), j.script())) return 4;
    }

    // Spectrum events: two sides with the same settings over the same audio,
    // each on its second event (the one with peer traces).
    struct SpectrumCase {
        const char* name;
        const char* settings;
    };
    for (const auto& c : {SpectrumCase{"spectrum_plain", "{}"},
                          SpectrumCase{"spectrum_all_on", "{\"maxMode\": 2, \"slope\": 3.0, \"smoothing\": 0.25}"},
                          SpectrumCase{"spectrum_empty_filter", "{\"peerFilter\": [], \"space\": false}"},
                          SpectrumCase{"spectrum_no_crowd", "{\"crowd\": false, \"channel\": 3, \"block\": 256}"}}) {
        EditorSide a(main.p), b(main.p);
        for (auto* side : {&a, &b}) side->natives.setAnalyser({juce::JSON::parse(c.settings)});
        orvelline::JsonEventWriter j;
        j.begin("orvellineSpectrum");
        a.spectrum.write(a.inputs(1000), j);
        j.begin("orvellineSpectrum");
        a.spectrum.write(a.inputs(1060), j);
        j.end();
        b.spectrum.build(b.inputs(1000));
        const auto framework = frameworkScript("orvellineSpectrum", b.spectrum.build(b.inputs(1060)));
        if (!save(dir, c.name, framework, j.script())) return 4;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    juce::ScopedJuceInitialiser_GUI juceInit;
    const juce::String mode = argc > 1 ? argv[1] : "";
    if (mode == "play" && argc == 5) return play(argv[2], argv[3], argv[4]);
    if (mode == "bands" && argc == 5) return bands(argv[2], argv[3], argv[4]);
    if (mode == "scripts" && argc == 3) return scripts(argv[2]);
    std::cerr << "usage: editor_spectrum_tool play CONFIG IN OUT | bands RATE BLOCK IN | scripts DIR\n";
    return 2;
}

// Drives the snapshot store and the readings publisher for the Python tests,
// which read every file it leaves with their own readers. The product folder
// follows HOME (the tests point it at a temporary folder).
//
//   readings_tool store OPS.json          one JSON line per operation
//   readings_tool publish SCRIPT.json IN.f32 OUTDIR
//   readings_tool live COUNT MS STOPFILE   processors publishing on the message loop
//                                          until STOPFILE exists (at most MS)
//   readings_tool rewrite NAME COUNT       saves one snapshot over and over
//   readings_tool files ARG.json COUNT     the files native called COUNT times
//   readings_tool serve CONFIG.json        processors with scripted play heads serving
//                                          capture requests on the message loop
//   readings_tool hostile CONFIG.json      every reader of the product folder once
//                                          (files native, store, bridge settings),
//                                          then a publisher served until a request's
//                                          answer appears
#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <vector>

#include "editor/FilesNative.h"
#include "live/LiveBridge.h"
#include "processor/InstanceRegistry.h"
#include "processor/PluginProcessor.h"
#include "readings/OutsideFiles.h"
#include "readings/ProductFiles.h"
#include "readings/ReadingsPublisher.h"
#include "readings/SnapshotStore.h"

namespace juce::detail {
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace {

juce::String oneLine(const juce::var& v) {
    return juce::JSON::toString(v, juce::JSON::FormatOptions{}.withSpacing(juce::JSON::Spacing::none));
}

std::vector<float> floatsOf(const juce::var& v) {
    std::vector<float> out;
    if (auto* a = v.getArray())
        for (const auto& x : *a) out.push_back(static_cast<float>(static_cast<double>(x)));
    return out;
}

orvelline::Snapshot snapshotOf(const juce::var& v) {
    orvelline::Snapshot s;
    s.name = v["name"].toString();
    s.created = v["created"].toString();
    if (v.hasProperty("sampleRate")) s.sampleRate = v["sampleRate"];
    if (v.hasProperty("block")) s.block = static_cast<int>(v["block"]);
    s.spectrum = floatsOf(v["spectrum"]);
    s.spaceL = floatsOf(v["spaceL"]);
    s.spaceR = floatsOf(v["spaceR"]);
    auto num = [&](const char* key, float fallback) {
        return v.hasProperty(key) ? static_cast<float>(static_cast<double>(v[key])) : fallback;
    };
    s.lufsI = num("lufsI", -100.0f);
    s.lufsS = num("lufsS", -100.0f);
    s.lra = num("lra", 0.0f);
    s.truePeak = num("truePeak", 0.0f);
    s.rms = num("rms", 0.0f);
    s.peak = num("peak", 0.0f);
    s.correlation = num("correlation", 0.0f);
    s.source = v["source"].toString();
    return s;
}

// A snapshot as the test reads it back: the arrays as Base64 of float32 (the
// test decodes them itself), the numbers as doubles.
juce::var describe(const orvelline::Snapshot& s) {
    auto* o = new juce::DynamicObject();
    juce::var v(o);
    o->setProperty("name", s.name);
    o->setProperty("created", s.created);
    o->setProperty("sampleRate", s.sampleRate);
    o->setProperty("block", s.block);
    o->setProperty("spectrum", orvelline::floatsToBase64(s.spectrum));
    o->setProperty("spaceL", orvelline::floatsToBase64(s.spaceL));
    o->setProperty("spaceR", orvelline::floatsToBase64(s.spaceR));
    o->setProperty("lufsI", s.lufsI);
    o->setProperty("lufsS", s.lufsS);
    o->setProperty("lra", s.lra);
    o->setProperty("truePeak", s.truePeak);
    o->setProperty("rms", s.rms);
    o->setProperty("peak", s.peak);
    o->setProperty("correlation", s.correlation);
    o->setProperty("source", s.source);
    return v;
}

juce::var runStoreOp(const juce::var& op) {
    using namespace orvelline;
    auto* o = new juce::DynamicObject();
    juce::var result(o);
    const auto kind = op["op"].toString();
    if (kind == "save") {
        o->setProperty("ok", saveSnapshot(snapshotOf(op["snapshot"])));
    } else if (kind == "list") {
        juce::Array<juce::var> list;
        for (const auto& s : listSnapshots()) list.add(describe(s));
        o->setProperty("list", list);
    } else if (kind == "load") {
        Snapshot s;
        const bool ok = loadSnapshot(op["name"].toString(), s);
        o->setProperty("ok", ok);
        if (ok) o->setProperty("snapshot", describe(s));
    } else if (kind == "find") {
        o->setProperty("file", findSnapshotFile(op["name"].toString()).getFullPathName());
    } else if (kind == "delete") {
        o->setProperty("ok", deleteSnapshot(op["name"].toString()));
    } else if (kind == "rename") {
        o->setProperty("ok", renameSnapshot(op["old"].toString(), op["new"].toString()));
    } else if (kind == "stem") {
        o->setProperty("stem", snapshotFileStem(op["name"].toString()));
        o->setProperty("file", getSnapshotFile(op["name"].toString()).getFullPathName());
    } else if (kind == "decode") {
        o->setProperty("values", floatsToBase64(base64ToFloats(op["text"].toString())));
        o->setProperty("count", static_cast<int>(base64ToFloats(op["text"].toString()).size()));
    } else if (kind == "resample") {
        std::vector<float> out(3, 99.0f);
        resampleSpectrum(floatsOf(op["source"]), op["sourceRate"], static_cast<int>(op["sourceBlock"]), out,
                         static_cast<size_t>(static_cast<int>(op["count"])), op["targetRate"],
                         static_cast<int>(op["targetBlock"]), static_cast<float>(static_cast<double>(op["slope"])));
        o->setProperty("values", floatsToBase64(out));
        o->setProperty("count", static_cast<int>(out.size()));
    } else if (kind == "write") {
        o->setProperty("ok", writeTextAtomically(juce::File(op["file"].toString()), op["text"].toString()));
    } else if (kind == "files") {
        // One call of the files native on the product folder.
        return handleFiles(op["arg"], getProductFolder());
    } else if (kind == "timestamp") {
        o->setProperty("created", snapshotTimestamp(juce::Time::getCurrentTime()));
        o->setProperty("millis", juce::Time::currentTimeMillis());
    } else if (kind == "folder") {
        o->setProperty("product", getProductFolder().getFullPathName());
        o->setProperty("snapshots", getSnapshotsFolder().getFullPathName());
    } else {
        o->setProperty("error", "unknown op " + kind);
    }
    return result;
}

int store(const char* opsPath) {
    const auto ops = juce::JSON::parse(juce::File(opsPath));
    if (!ops.isArray()) return 2;
    for (const auto& op : *ops.getArray()) std::cout << oneLine(runStoreOp(op)) << std::endl;
    return 0;
}

// Plays scripted audio and transport through a processor whose publisher
// ticks only when the script says so.
int publish(const char* scriptPath, const char* inPath, const char* outDir) {
    const auto script = juce::JSON::parse(juce::File(scriptPath));
    juce::MemoryBlock input;
    if (!script.isObject() || !juce::File(inPath).loadFileAsData(input)) return 2;
    const double sr = script["sampleRate"];
    const int block = script.hasProperty("block") ? static_cast<int>(script["block"]) : 512;
    const auto* in = static_cast<const float*>(input.getData());
    const size_t frames = input.getSize() / (2 * sizeof(float));
    const juce::File out(outDir);

    auto p = std::make_unique<OrvellineAudioProcessor>();
    p->readingsPublisher->stopTimer();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    if (!p->setBusesLayout(layout)) return 3;
    p->setRateAndBufferSizeDetails(sr, block);
    p->prepareToPlay(sr, block);
    auto& publisher = *p->readingsPublisher;
    uint32_t counterMs = 1000;
    int64_t wallMs = juce::Time::currentTimeMillis();
    const bool scriptedClock = script.hasProperty("clock");
    if (scriptedClock) publisher.setClocks([&] { return counterMs; }, [&] { return wallMs; });
    if (script.hasProperty("name")) p->setInstanceName(script["name"].toString());

    std::vector<float> played;
    size_t t = 0;
    juce::AudioBuffer<float> buffer(4, block);
    juce::MidiBuffer midi;
    for (const auto& step : *script["steps"].getArray()) {
        if (step.hasProperty("advance")) {
            // Both clocks move on together.
            const auto ms = static_cast<int64_t>(static_cast<double>(step["advance"]));
            counterMs += static_cast<uint32_t>(ms);
            wallMs += ms;
        }
        if (step.hasProperty("transport")) {
            // Straight into the record the publisher reads (no play head:
            // blocks played without one leave it as it is).
            const auto tr = step["transport"];
            p->hostTransport.playing = static_cast<bool>(tr["playing"]);
            p->hostTransport.bpm = static_cast<double>(tr["bpm"]);
            p->hostTransport.ppq = static_cast<double>(tr["ppq"]);
            p->hostTransport.sigNum = static_cast<int>(tr["sigNum"]);
            p->hostTransport.sigDen = static_cast<int>(tr["sigDen"]);
        }
        if (step.hasProperty("play")) {
            auto todo = static_cast<size_t>(static_cast<double>(step["play"]));
            while (todo > 0) {
                const int n = static_cast<int>(std::min(std::min(static_cast<size_t>(block), todo), frames - t));
                if (n <= 0) return 4;  // the script plays more than the input holds
                buffer.setSize(4, n, false, false, true);
                buffer.clear();
                for (int i = 0; i < n; ++i)
                    for (int ch = 0; ch < 2; ++ch) buffer.setSample(ch, i, in[(t + static_cast<size_t>(i)) * 2 + static_cast<size_t>(ch)]);
                p->processBlock(buffer, midi);
                for (int i = 0; i < n; ++i)
                    for (int ch = 0; ch < 2; ++ch) played.push_back(buffer.getSample(ch, i));
                t += static_cast<size_t>(n);
                todo -= static_cast<size_t>(n);
            }
        }
        if (step.hasProperty("request")) {
            // A request file dropped as a plain write.
            const auto r = step["request"];
            const auto folder = orvelline::getRequestsFolder();
            folder.createDirectory();
            orvelline::childFile(folder, r["file"].toString()).replaceWithText(r["text"].toString());
        }
        if (step.hasProperty("rename")) p->setInstanceName(step["rename"].toString());
        if (step.hasProperty("poll")) publisher.pollRequests();
        if (step.hasProperty("tick")) {
            for (int k = 0; k < static_cast<int>(step["tick"]); ++k) {
                publisher.timerCallback();
                auto* o = new juce::DynamicObject();
                juce::var line(o);
                o->setProperty("tick", publisher.getTickCount());
                o->setProperty("frames", static_cast<juce::int64>(t));
                o->setProperty("span", static_cast<juce::int64>(publisher.getLastSpan()));
                const bool exists = publisher.getReadingsFile().existsAsFile();
                o->setProperty("exists", exists);
                o->setProperty("capture", publisher.makeCaptureStatus());
                o->setProperty("source", publisher.getCaptureSource());
                o->setProperty("durationMs", static_cast<int>(publisher.getCaptureDurationMs()));
                o->setProperty("rangeStart", publisher.getRangeStart());
                o->setProperty("rangeEnd", publisher.getRangeEnd());
                if (exists && publisher.getTickCount() % 4 == 0) {
                    const auto copy = out.getChildFile("tick-" + juce::String(publisher.getTickCount()) + ".json");
                    publisher.getReadingsFile().copyFileTo(copy);
                    o->setProperty("copy", copy.getFullPathName());
                }
                std::cout << oneLine(line) << std::endl;
            }
        }
    }
    out.getChildFile("out.f32").replaceWithData(played.data(), played.size() * sizeof(float));
    const auto file = publisher.getReadingsFile();
    const auto id = publisher.getId();
    p.reset();
    auto* o = new juce::DynamicObject();
    juce::var last(o);
    o->setProperty("id", id);
    o->setProperty("file", file.getFullPathName());
    o->setProperty("leftAfterDestruction", file.exists());
    std::cout << oneLine(last) << std::endl;
    return 0;
}

// Processors on the message loop, as in the app, each feeding itself a quiet
// tone from a timer so its readings carry sound.
int serve(const juce::var& config);

int live(int count, int milliseconds, const juce::File& stopFile) {
    auto* o = new juce::DynamicObject();
    juce::var config(o);
    juce::Array<juce::var> names;
    for (int i = 0; i < count; ++i) names.add(juce::String());
    o->setProperty("names", names);
    o->setProperty("ms", milliseconds);
    o->setProperty("stop", stopFile.getFullPathName());
    return serve(config);
}

// Saves one snapshot COUNT times, alternating two versions whose "source"
// tells which; the first save is reported before the loop.
int rewrite(const juce::String& name, int count) {
    orvelline::Snapshot a;
    a.name = name;
    a.created = "2026-01-01T00:00:00.000Z";
    a.spectrum.assign(4097, -60.0f);
    a.spaceL = a.spectrum;
    a.spaceR = a.spectrum;
    orvelline::Snapshot b = a;
    a.source = "version a";
    b.source = "version b";
    b.spectrum.assign(2049, -30.0f);
    if (!orvelline::saveSnapshot(a)) return 5;
    std::cout << "{\"ready\":true}" << std::endl;
    for (int i = 0; i < count; ++i)
        if (!orvelline::saveSnapshot(i % 2 == 0 ? b : a)) return 6;
    return 0;
}

// Processors on the message loop serving capture requests, each fed a quiet
// tone in 100 ms blocks: {"names": [...] (empty: the default name), "ms",
// "stop": file} and, for a scripted play head, "playing", "bpm", "sigNum",
// "sigDen" and "loop": [start, end] (the position advances with the audio and
// jumps back to the loop's start). Every claim is printed as one JSON line.
int serve(const juce::var& config) {
    struct Feeder : juce::Timer {
        std::vector<std::unique_ptr<OrvellineAudioProcessor>>& ps;
        const juce::var& config;
        juce::AudioBuffer<float> buffer{2, 4800};
        juce::MidiBuffer midi;
        double phase = 0.0, ppq = 0.0;
        Feeder(std::vector<std::unique_ptr<OrvellineAudioProcessor>>& p, const juce::var& c) : ps(p), config(c) {}
        void timerCallback() override {
            const double bpm = config.hasProperty("bpm") ? static_cast<double>(config["bpm"]) : 120.0;
            const bool playing = static_cast<bool>(config["playing"]);
            if (playing) ppq += bpm / 60.0 * 0.1;
            if (auto* loop = config["loop"].getArray(); loop != nullptr && loop->size() == 2 &&
                                                     ppq >= static_cast<double>((*loop)[1]))
                ppq = static_cast<double>((*loop)[0]);
            for (auto& p : ps) {
                for (int i = 0; i < buffer.getNumSamples(); ++i) {
                    const auto v = static_cast<float>(0.1 * std::sin(phase + 0.13 * i));
                    buffer.setSample(0, i, v);
                    buffer.setSample(1, i, v);
                }
                p->processBlock(buffer, midi);
                if (!config.hasProperty("playing")) continue;
                p->hostTransport.playing = playing;
                p->hostTransport.bpm = bpm;
                p->hostTransport.ppq = ppq;
                p->hostTransport.sigNum = config.hasProperty("sigNum") ? static_cast<int>(config["sigNum"]) : 4;
                p->hostTransport.sigDen = config.hasProperty("sigDen") ? static_cast<int>(config["sigDen"]) : 4;
            }
            phase += 0.13 * buffer.getNumSamples();
        }
    };
    std::vector<std::unique_ptr<OrvellineAudioProcessor>> ps;
    juce::Array<juce::var> ids;
    for (const auto& name : *config["names"].getArray()) {
        ps.push_back(std::make_unique<OrvellineAudioProcessor>());
        auto& p = *ps.back();
        p.prepareToPlay(48000.0, 4800);
        if (name.toString().isNotEmpty()) p.setInstanceName(name.toString());
        const auto pid = p.readingsPublisher->getId();
        const auto instance = InstanceRegistry::instance().slotName(p.registrySlot);
        p.readingsPublisher->onClaimed = [pid, instance](const juce::String& rid, const juce::File& claimed) {
            auto* o = new juce::DynamicObject();
            juce::var line(o);
            o->setProperty("claim", rid);
            o->setProperty("publisher", pid);
            o->setProperty("instance", instance);
            o->setProperty("file", claimed.getFileName());
            std::cout << oneLine(line) << std::endl;
        };
        ids.add(pid);
    }
    Feeder feeder(ps, config);
    feeder.startTimer(100);
    auto* o = new juce::DynamicObject();
    juce::var ready(o);
    o->setProperty("ready", ids);
    std::cout << oneLine(ready) << std::endl;
    const juce::File stopFile(config["stop"].toString());
    const double end = juce::Time::getMillisecondCounterHiRes() + static_cast<double>(config["ms"]);
    while (juce::Time::getMillisecondCounterHiRes() < end && !stopFile.exists())
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true)) juce::Thread::sleep(1);
    feeder.stopTimer();
    ps.clear();
    std::cout << "{\"done\":true}" << std::endl;
    return 0;
}

// Every reader of the product folder once, each answer printed as one JSON
// line, then one publisher fed audio and ticked on scripted clocks (250 ms a
// tick, no waiting) until the answer of config "answer" (a file name in the
// requests folder) is there or config "ticks" ticks have passed:
//   {"files": [reply of each files-native call]}  list, read of each listed
//       name and of config "reads", write and remove of a probe file, per folder
//   {"snapshots": [names], "loaded": load of config "snapshot"}
//   {"port": the Live bridge's port from its settings}
//   {"served": ticks taken or -1, "answer": its text, "notes": [file notes]}
int hostile(const juce::var& config) {
    using namespace orvelline;
    const auto root = getProductFolder();
    juce::Array<juce::var> replies;
    const auto call = [&](const char* action, const juce::String& folder, const juce::String& file,
                          const juce::String& text = {}) {
        auto* o = new juce::DynamicObject();
        juce::var arg(o);
        o->setProperty("action", action);
        o->setProperty("folder", folder);
        o->setProperty("file", file);
        o->setProperty("text", text);
        const auto reply = handleFiles(arg, root);
        auto* r = new juce::DynamicObject();
        juce::var line(r);
        r->setProperty("call", juce::String(action) + " " + folder + "/" + file);
        r->setProperty("reply", reply);
        replies.add(line);
        return reply;
    };
    for (const auto* folder : {"live", "snapshots", "requests"}) {
        const auto listed = call("list", folder, {});
        if (auto* names = listed["files"].getArray())
            for (int i = 0; i < std::min(names->size(), 50); ++i) call("read", folder, (*names)[i].toString());
        if (auto* reads = config["reads"].getArray())
            for (const auto& name : *reads) call("read", folder, name.toString());
        call("write", folder, "probe.json", "{\"probe\": true}");
        call("read", folder, "probe.json");
        call("remove", folder, "probe.json");
    }
    {
        auto* o = new juce::DynamicObject();
        juce::var line(o);
        o->setProperty("files", replies);
        std::cout << oneLine(line) << std::endl;
    }
    {
        juce::Array<juce::var> names;
        for (const auto& snap : listSnapshots()) names.add(snap.name);
        Snapshot s;
        auto* o = new juce::DynamicObject();
        juce::var line(o);
        o->setProperty("snapshots", names);
        o->setProperty("loaded", loadSnapshot(config["snapshot"].toString(), s));
        std::cout << oneLine(line) << std::endl;
    }
    {
        LiveBridge bridge;
        std::cout << "{\"port\":" << bridge.getPort() << "}" << std::endl;
    }

    auto p = std::make_unique<OrvellineAudioProcessor>();
    p->readingsPublisher->stopTimer();
    p->prepareToPlay(48000.0, 12000);
    if (config.hasProperty("name")) p->setInstanceName(config["name"].toString());
    auto& publisher = *p->readingsPublisher;
    uint32_t counterMs = 1000;
    int64_t wallMs = juce::Time::currentTimeMillis();
    publisher.setClocks([&] { return counterMs; }, [&] { return wallMs; });
    juce::AudioBuffer<float> buffer(2, 12000);
    juce::MidiBuffer midi;
    double phase = 0.0;
    const auto answer = childFile(getRequestsFolder(), config["answer"].toString());
    int served = -1;
    const int ticks = static_cast<int>(config["ticks"]);
    for (int k = 0; k < ticks && served < 0; ++k) {
        for (int i = 0; i < buffer.getNumSamples(); ++i) {
            const auto v = static_cast<float>(0.1 * std::sin(phase + 0.13 * i));
            buffer.setSample(0, i, v);
            buffer.setSample(1, i, v);
        }
        phase += 0.13 * buffer.getNumSamples();
        p->processBlock(buffer, midi);
        publisher.timerCallback();
        counterMs += 250;
        wallMs += 250;
        if (answer.existsAsFile()) served = k + 1;
    }
    size_t seen = 0;
    juce::Array<juce::var> notes;
    for (const auto& n : takeFileNotes(seen)) notes.add(n);
    auto* o = new juce::DynamicObject();
    juce::var line(o);
    o->setProperty("served", served);
    o->setProperty("answer", served > 0 ? readOutsideFile(answer, kRequestFileLimit).text : juce::String());
    o->setProperty("notes", notes);
    std::cout << oneLine(line) << std::endl;
    p.reset();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    juce::ScopedJuceInitialiser_GUI juceInit;
    const juce::String mode = argc > 1 ? argv[1] : "";
    if (mode == "store" && argc == 3) return store(argv[2]);
    if (mode == "publish" && argc == 5) return publish(argv[2], argv[3], argv[4]);
    if (mode == "live" && argc == 5) return live(std::atoi(argv[2]), std::atoi(argv[3]), juce::File(argv[4]));
    if (mode == "rewrite" && argc == 4) return rewrite(argv[2], std::atoi(argv[3]));
    if (mode == "files" && argc == 4) {
        const auto arg = juce::JSON::parse(juce::File(argv[2]));
        std::cout << "{\"ready\":true}" << std::endl;
        juce::var reply;
        for (int i = 0; i < std::atoi(argv[3]); ++i) reply = orvelline::handleFiles(arg, orvelline::getProductFolder());
        std::cout << oneLine(reply) << std::endl;
        return 0;
    }
    if (mode == "serve" && argc == 3) return serve(juce::JSON::parse(juce::File(argv[2])));
    if (mode == "hostile" && argc == 3) return hostile(juce::JSON::parse(juce::File(argv[2])));
    std::cerr << "usage: readings_tool store OPS.json | publish SCRIPT.json IN.f32 OUTDIR | live COUNT MS STOPFILE | "
                 "rewrite NAME COUNT\n";
    return 2;
}

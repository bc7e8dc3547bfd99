// Writes and reads saved processor states for the Python test that decodes
// them with its own reader.
//
//   processor_state_tool save OUT      a state with known values, written to OUT
//   processor_state_tool load FILE...  each file restored into an instance that
//                                      holds a known state; one JSON line each
#include <cmath>
#include <iostream>

#include "processor/InstanceRegistry.h"
#include "processor/PluginProcessor.h"

namespace {

void setPlain(OrvellineAudioProcessor& p, const char* id, float plain) {
    auto* param = p.parameters.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(plain));
}

juce::String stateText(OrvellineAudioProcessor& p, const char* key) {
    return p.parameters.state.getProperty(key).toString();
}

// Everything a restore may change.
juce::String observe(OrvellineAudioProcessor& p) {
    return p.parameters.copyState().toXmlString() + "|" + InstanceRegistry::instance().slotName(p.registrySlot) +
           "|" + p.refPeer + "|" + p.refSnapshot + "|" + juce::String(p.peerSlot.load());
}

int save(const juce::File& out) {
    OrvellineAudioProcessor p;
    p.setInstanceName("Kick & \"Snare\"");
    setPlain(p, "hp.freq", 80.0f);
    setPlain(p, "band.mode", 3.0f);
    setPlain(p, "output.gain", -6.5f);
    setPlain(p, "listen.sub", 1.0f);
    p.setReferenceSnapshot("Mix <v3>");
    p.parameters.state.setProperty(orvelline::StateKeys::assistantChat,
                                   juce::String::fromUTF8("{\"text\":\"Is it <loud> & boomy?\\nZwei \xc3\xa9\"}"), nullptr);
    p.parameters.state.setProperty(orvelline::StateKeys::projectAls, "C:\\Music\\Song Project\\Song.als", nullptr);
    juce::MemoryBlock block;
    p.getStateInformation(block);
    if (!out.replaceWithData(block.getData(), block.getSize())) {
        std::cerr << "Could not write " << out.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}

int load(const juce::StringArray& files) {
    for (const auto& path : files) {
        OrvellineAudioProcessor p;
        // The state the instance holds before the restore.
        p.setInstanceName("Baseline");
        setPlain(p, "hp.freq", 123.0f);
        setPlain(p, "monitor", 2.0f);
        p.setReferenceSnapshot("base snapshot");
        p.parameters.state.setProperty(orvelline::StateKeys::assistantChat, "base chat", nullptr);
        p.parameters.state.setProperty(orvelline::StateKeys::projectAls, "base.als", nullptr);
        const auto before = observe(p);

        juce::MemoryBlock data;
        if (!juce::File(path).loadFileAsData(data)) {
            std::cerr << "Could not read " << path << "\n";
            return 1;
        }
        p.setStateInformation(data.getData(), static_cast<int>(data.getSize()));

        auto* report = new juce::DynamicObject();
        report->setProperty("file", juce::File(path).getFileName());
        report->setProperty("changed", observe(p) != before);
        report->setProperty("instanceName", stateText(p, orvelline::StateKeys::instanceName));
        report->setProperty("registryName", InstanceRegistry::instance().slotName(p.registrySlot));
        report->setProperty("refPeer", p.refPeer);
        report->setProperty("refSnapshot", p.refSnapshot);
        report->setProperty("assistantChat", stateText(p, orvelline::StateKeys::assistantChat));
        report->setProperty("projectAls", stateText(p, orvelline::StateKeys::projectAls));
        auto* params = new juce::DynamicObject();
        bool finite = true;
        for (auto* param : p.getParameters()) {
            auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(param);
            const float plain = p.parameters.getRawParameterValue(withId->paramID)->load();
            finite = finite && std::isfinite(plain);
            params->setProperty(withId->paramID, std::isfinite(plain) ? juce::var(plain) : juce::var(juce::String(plain)));
        }
        report->setProperty("params", juce::var(params));
        report->setProperty("finite", finite);
        std::cout << juce::JSON::toString(juce::var(report), true).toStdString() << std::endl;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String command = argc > 1 ? argv[1] : "";
    if (command == "save" && argc == 3) return save(juce::File(juce::String::fromUTF8(argv[2])));
    if (command == "load" && argc >= 3) {
        juce::StringArray files;
        for (int i = 2; i < argc; ++i) files.add(juce::String::fromUTF8(argv[i]));
        return load(files);
    }
    std::cerr << "usage: processor_state_tool save OUT | load FILE...\n";
    return 2;
}

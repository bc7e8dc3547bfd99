// Drives the assistant settings for the Python tests, in the HOME it is given:
//   settings_tool call '<argument as JSON>'   prints the reply as one JSON line
//   settings_tool seal <purpose> <text>       prints the sealed text
#include <iostream>

#include "assistant/AssistantSettings.h"
#include "platform/KeyProtection.h"

int main(int argc, char** argv) {
    if (argc == 3 && juce::String(argv[1]) == "call") {
        const auto reply = orvelline::handleSettings({juce::JSON::parse(juce::String::fromUTF8(argv[2]))});
        std::cout << juce::JSON::toString(reply, true).toStdString() << std::endl;
        return 0;
    }
    if (argc == 4 && juce::String(argv[1]) == "seal") {
        const auto sealed = orvelline::platform::sealText(juce::String::fromUTF8(argv[3]), argv[2]);
        if (!sealed.ok()) {
            std::cerr << sealed.error << std::endl;
            return 1;
        }
        std::cout << sealed.text << std::endl;
        return 0;
    }
    std::cerr << "usage: settings_tool call <json> | seal <purpose> <text>" << std::endl;
    return 2;
}

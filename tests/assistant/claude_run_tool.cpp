// Runs requests through the "vornClaudeCode" native function, one after the
// other, as the page would, and prints what comes back, one JSON object a
// line: {"reply": ...} for each call, then for a run that started each of
// its events as {"event": ...} up to its done event (at most 120 s).
//
//   claude_run_tool '<request as JSON>' ['<request>' ...]
#include <juce_gui_extra/juce_gui_extra.h>

#include <iostream>

#include "assistant/ClaudeCode.h"

namespace juce::detail {
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

int main(int argc, char** argv) {
    juce::ScopedJuceInitialiser_GUI juceInit;
    bool done = false;
    auto print = [](const char* key, const juce::var& v) {
        std::cout << "{\"" << key << "\": " << juce::JSON::toString(v, true).toStdString() << "}" << std::endl;
    };
    orvelline::ClaudeCode runner([&](const juce::var& event) {
        print("event", event);
        if (event.hasProperty("done")) done = true;
    });
    auto native = orvelline::makeClaudeCodeFunction([&]() -> orvelline::ClaudeCode& { return runner; });
    for (int i = 1; i < argc; ++i) {
        const auto request = juce::JSON::parse(juce::String::fromUTF8(argv[i]));
        juce::var reply;
        native(juce::Array<juce::var>{request}, [&](const juce::var& r) { reply = r; });
        print("reply", reply);
        if (request["action"].toString() != "run" || !static_cast<bool>(reply["ok"])) continue;
        done = false;
        const double end = juce::Time::getMillisecondCounterHiRes() + 120000.0;
        while (!done && juce::Time::getMillisecondCounterHiRes() < end)
            if (!juce::detail::dispatchNextMessageOnSystemQueue(true)) juce::Thread::sleep(1);
    }
    return 0;
}

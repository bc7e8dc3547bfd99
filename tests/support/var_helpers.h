// Framework values for the native and event tests: an object built in place,
// and the keys of an object in their order.
#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace orvtest {

inline juce::var object(std::initializer_list<std::pair<const char*, juce::var>> entries) {
    auto* o = new juce::DynamicObject();
    for (const auto& [k, v] : entries) o->setProperty(k, v);
    return juce::var(o);
}

inline std::vector<std::string> keysOf(const juce::var& v) {
    std::vector<std::string> keys;
    if (auto* o = v.getDynamicObject())
        for (const auto& p : o->getProperties()) keys.push_back(p.name.toString().toStdString());
    return keys;
}

}  // namespace orvtest

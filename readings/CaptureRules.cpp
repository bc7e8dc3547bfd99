#include "readings/CaptureRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvelline {

namespace {

int32_t clampedInt(double x) {
    const double c = std::clamp(std::trunc(x), static_cast<double>(std::numeric_limits<int32_t>::min()),
                                static_cast<double>(std::numeric_limits<int32_t>::max()));
    return static_cast<int32_t>(c);
}

}  // namespace

bool isGiven(const juce::var& object, const juce::Identifier& key) {
    if (auto* o = object.getDynamicObject())
        return o->hasProperty(key) && !o->getProperty(key).isVoid() && !o->getProperty(key).isUndefined();
    return false;
}

double numberOf(const juce::var& value) {
    const double d = static_cast<double>(value);
    return std::isfinite(d) ? d : 0.0;
}

int32_t captureDurationMs(const juce::var& object, bool truncate) {
    if (!isGiven(object, "seconds")) return kDefaultCaptureMs;
    const double ms = numberOf(object["seconds"]) * 1000.0;
    const double whole = truncate ? std::trunc(ms) : std::round(ms);
    return static_cast<int32_t>(std::clamp(std::isfinite(whole) ? whole : 0.0, static_cast<double>(kMinCaptureMs),
                                           static_cast<double>(kMaxCaptureMs)));
}

BarRange barRange(const juce::var& fromBar, const juce::var& toBar, int32_t sigNum, int32_t sigDen) {
    BarRange r;
    r.first = std::max(1, clampedInt(numberOf(fromBar)));
    r.last = std::max(r.first, clampedInt(numberOf(toBar)));
    const double barLength = 4.0 * std::max(1, sigNum) / std::max(1, sigDen);
    r.start = (r.first - 1) * barLength;
    r.end = r.last * barLength;
    return r;
}

}  // namespace orvelline

#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/include/orvelline/engine.h"

// One registry entry. used, number, engine, name and colour change only under
// the registry's mutex; used and number are also atomics so that audio threads
// can check, without the lock, which instance a slot holds. The rings, the
// frame count and the position stamp are written only by the owning
// instance's audio thread.
struct InstanceSlot {
    static constexpr int64_t kRingFrames = 65536;

    std::atomic<bool> used{false};
    std::atomic<int32_t> number{0};  // 1, 2, 3, ... in registration order; never reused
    // Frames published since registration, and the host timeline sample just
    // after the last published block (-1 when the host gave none). The pair
    // changes inside an odd sequence count, so a reader can take both from the
    // same block.
    std::atomic<int64_t> framesWritten{0};
    std::atomic<int64_t> positionStamp{-1};
    std::atomic<uint32_t> sequence{0};
    // The audio rings: allocated (zeroed) when the slot is first taken, then
    // kept for the life of the process. Ring index = framesWritten & 0xFFFF.
    std::vector<std::atomic<float>> left, right;
    AnalysisEngine* engine = nullptr;  // the owner's engine, for peer analysis
    juce::String name;
    uint32_t colour = 0;  // ARGB, opaque
};

// Another instance as the page lists it.
struct PeerEntry {
    int32_t slot = -1;
    int32_t number = 0;
    juce::String name;
    uint32_t colour = 0;
    AnalysisEngine* engine = nullptr;
};

// The process-wide list of processor instances: a slot, a number, a unique
// display name and a colour for each, and each instance's latest processed
// audio for the others to use as their reference.
//
// A host that loads both bundles (VST3 and LV2) holds two copies of this
// registry, one per bundle, each with its own slots and peers. The numbers
// and the names in use are shared by every copy in the process (through
// platform/ProcessShared), so no two instances of the process share a number,
// a readings file or a name, whatever their format.
//
// Registration, naming and listing run on the message thread under `mutex`.
// publishAudio and readPeerAudio run on audio threads and take no lock.
class InstanceRegistry {
public:
    static constexpr int32_t kSlots = 24;
    static constexpr int64_t kRingFrames = InstanceSlot::kRingFrames;
    static constexpr size_t kMaxReadFrames = 32768;   // longest block readPeerAudio serves
    static constexpr int64_t kMaxLookBack = 49152;    // furthest a read reaches behind the newest frame

    // The twelve instance colours (ARGB), indexed by (number - 1) modulo 12.
    static const std::array<uint32_t, 12> palette;

    static InstanceRegistry& instance();

    // The lowest free slot for a new instance (its rings allocated, the next
    // number, its colour and a unique name: the requested name trimmed, or
    // "Orvelline " and the number), or -1 when all 24 slots are used. An
    // instance without a slot still takes a number of its own, given through
    // numberOut (as is the slot's).
    int32_t registerInstance(AnalysisEngine* engine, const juce::String& requestedName,
                             int32_t* numberOut = nullptr);
    // Gives the slot the unique form of the trimmed name; an empty or
    // unchanged name changes nothing.
    void renameInstance(int32_t slot, const juce::String& name);
    // A copy of the slot's name (empty for a slot outside 0..23).
    juce::String slotName(int32_t slot) const;
    // Frees the slot: not used, no engine, no name. Its rings stay.
    void releaseInstance(int32_t slot);
    // Every used slot except the excluded one, sorted by number. The caller
    // holds `mutex`.
    std::vector<PeerEntry> listPeers(int32_t excludedSlot) const;

    // The slot's number (0 for none), read without the lock.
    int32_t slotNumber(int32_t slot) const noexcept;
    // The slot's colour (opaque grey 0xFF808080 for a slot outside 0..23);
    // takes `mutex` itself.
    uint32_t slotColour(int32_t slot) const;

    // Audio thread, no lock, no allocation: stores the first min(frames,
    // 65,536) frames of a block into the slot's rings, then its stamp and
    // frame count.
    void publishAudio(int32_t slot, const float* left, const float* right, size_t frames,
                      int64_t positionStamp) noexcept;
    // Audio thread, no lock, no allocation: copies frames (1..32,768) of the
    // peer's audio, lined up with the caller's own position stamp where both
    // are known, else its newest frames. With peerNumber >= 0 the slot must
    // still hold the instance of that number. False when nothing was copied.
    bool readPeerAudio(int32_t peerSlot, float* left, float* right, size_t frames, int64_t ownPositionStamp,
                       int32_t peerNumber = -1) noexcept;

    // Guards used, number, engine, name and colour of every slot, and the
    // next number.
    mutable std::mutex mutex;
    // Raised (under the mutex) by every registration, rename and release;
    // read without the lock.
    std::atomic<int32_t> generation{0};

    std::array<InstanceSlot, kSlots> slots;

    // What every copy of the registry in the process shares (nullptr when the
    // system offers no shared memory: then this copy numbers on its own).
    struct Shared;

private:
    InstanceRegistry();

    // The name made unique among the used slots other than `self` and among
    // the names of every other copy's instances, and published as the name of
    // the slot's number. Called under `mutex`.
    juce::String assignName(const juce::String& base, int32_t self);
    // Withdraws a number's name from the shared names (under `mutex`).
    void withdrawName(int32_t number);
    int32_t issueNumber();

    Shared* shared = nullptr;
    int32_t nextNumber = 1;
};

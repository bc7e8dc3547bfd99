#include "processor/InstanceRegistry.h"

#include <algorithm>
#include <thread>

#include "platform/ProcessShared.h"

namespace {

constexpr int64_t kRingMask = InstanceRegistry::kRingFrames - 1;
static_assert((InstanceRegistry::kRingFrames & kRingMask) == 0, "the ring length is a power of two");

// How often a reader tries again while the writer is between the two halves
// of a frame-count and stamp update (a handful of stores).
constexpr int kPairAttempts = 64;

bool validSlot(int32_t slot) noexcept { return slot >= 0 && slot < InstanceRegistry::kSlots; }

bool ringsReady(const InstanceSlot& s) noexcept {
    return s.left.size() == static_cast<size_t>(InstanceRegistry::kRingFrames) &&
           s.right.size() == static_cast<size_t>(InstanceRegistry::kRingFrames);
}

// The writer's side of the frame count and stamp pair: the sequence count is
// odd while the two change. The release stores keep the odd count ahead of
// the values, and the values ahead of the even count.
void storePair(InstanceSlot& s, int64_t frames, int64_t stamp) noexcept {
    const uint32_t seq = s.sequence.load(std::memory_order_relaxed);
    s.sequence.store(seq + 1, std::memory_order_relaxed);
    s.positionStamp.store(stamp, std::memory_order_release);
    s.framesWritten.store(frames, std::memory_order_release);
    s.sequence.store(seq + 2, std::memory_order_release);
}

// The reader's side: both values from the same update, or false when the
// writer kept changing them. A value from a newer update brings its odd count
// with it (acquire), so the second look at the count then differs.
bool loadPair(const InstanceSlot& s, int64_t& frames, int64_t& stamp) noexcept {
    for (int attempt = 0; attempt < kPairAttempts; ++attempt) {
        const uint32_t before = s.sequence.load(std::memory_order_acquire);
        if ((before & 1u) != 0) continue;
        frames = s.framesWritten.load(std::memory_order_acquire);
        stamp = s.positionStamp.load(std::memory_order_acquire);
        if (s.sequence.load(std::memory_order_relaxed) == before) return true;
    }
    return false;
}

// A name's 64-bit FNV-1a hash over its UTF-8 bytes: what the copies compare.
uint64_t nameHash(const juce::String& name) noexcept {
    uint64_t h = 14695981039346656037ull;
    for (const char* p = name.toRawUTF8(); *p != '\0'; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    return h;
}

}  // namespace

// The block every copy of the registry in the process maps: the count of
// numbers handed out and the name of every numbered instance, as a hash. It
// starts zeroed; the layout's version is in the block's name, so copies of
// different builds never read each other's.
struct InstanceRegistry::Shared {
    static constexpr int kNames = 512;
    static constexpr const char* blockName = "orvelline-instances-1";

    std::atomic<int32_t> issued;  // numbers handed out so far
    std::atomic<int32_t> lock;    // 1 while a copy reads or changes the names
    struct Name {
        std::atomic<int32_t> number;  // 0 for a free entry
        std::atomic<uint64_t> hash;
    } names[kNames];

    // Registration runs on message threads and holds the lock for a few
    // hundred comparisons at most.
    void acquire() noexcept {
        for (int32_t expected = 0; !lock.compare_exchange_weak(expected, 1, std::memory_order_acquire); expected = 0)
            std::this_thread::yield();
    }
    void release() noexcept { lock.store(0, std::memory_order_release); }

    // Whether an instance other than `number` has a name of this hash.
    bool taken(uint64_t hash, int32_t number) const noexcept {
        for (const auto& n : names) {
            const int32_t owner = n.number.load(std::memory_order_relaxed);
            if (owner != 0 && owner != number && n.hash.load(std::memory_order_relaxed) == hash) return true;
        }
        return false;
    }
    // Gives `number` the name of this hash (none: withdraws it). A full table
    // leaves the name known to its own copy only.
    void publish(int32_t number, uint64_t hash, bool present) noexcept {
        Name* free = nullptr;
        for (auto& n : names) {
            const int32_t owner = n.number.load(std::memory_order_relaxed);
            if (owner == number) {
                if (present) n.hash.store(hash, std::memory_order_relaxed);
                else n.number.store(0, std::memory_order_relaxed);
                return;
            }
            if (owner == 0 && free == nullptr) free = &n;
        }
        if (present && free != nullptr) {
            free->hash.store(hash, std::memory_order_relaxed);
            free->number.store(number, std::memory_order_relaxed);
        }
    }
};
static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free,
              "the shared block is used through lock-free atomics only");

const std::array<uint32_t, 12> InstanceRegistry::palette{
    0xFFFF9A3Cu, 0xFF4FD1C5u, 0xFFD247BFu, 0xFF7C9BFFu, 0xFF5AD36Bu, 0xFFF2D24Fu,
    0xFFFF5C5Cu, 0xFFC9A54Au, 0xFF9BE7FFu, 0xFFB98CFFu, 0xFF8CE99Au, 0xFFFFB3C1u};

InstanceRegistry& InstanceRegistry::instance() {
    static InstanceRegistry registry;
    return registry;
}

InstanceRegistry::InstanceRegistry()
    : shared(static_cast<Shared*>(orvelline::platform::processSharedBlock(Shared::blockName, sizeof(Shared)))) {}

// ---------------------------------------------------------------------------
// Message thread, under the mutex

int32_t InstanceRegistry::issueNumber() {
    return shared != nullptr ? shared->issued.fetch_add(1) + 1 : nextNumber++;
}

juce::String InstanceRegistry::assignName(const juce::String& base, int32_t self) {
    const int32_t number = slots[static_cast<size_t>(self)].number.load(std::memory_order_relaxed);
    if (shared != nullptr) shared->acquire();
    auto taken = [&](const juce::String& candidate) {
        for (int32_t i = 0; i < kSlots; ++i) {
            const auto& s = slots[static_cast<size_t>(i)];
            if (i != self && s.used.load(std::memory_order_relaxed) && s.name == candidate) return true;
        }
        return shared != nullptr && shared->taken(nameHash(candidate), number);
    };
    juce::String candidate = base;
    for (int k = 2; taken(candidate); ++k) candidate = base + " " + juce::String(k);
    if (shared != nullptr) {
        shared->publish(number, nameHash(candidate), true);
        shared->release();
    }
    return candidate;
}

void InstanceRegistry::withdrawName(int32_t number) {
    if (shared == nullptr) return;
    shared->acquire();
    shared->publish(number, 0, false);
    shared->release();
}

int32_t InstanceRegistry::registerInstance(AnalysisEngine* engine, const juce::String& requestedName,
                                           int32_t* numberOut) {
    std::lock_guard<std::mutex> lock(mutex);
    const int32_t number = issueNumber();
    if (numberOut != nullptr) *numberOut = number;
    int32_t slot = -1;
    for (int32_t i = 0; i < kSlots && slot < 0; ++i)
        if (!slots[static_cast<size_t>(i)].used.load(std::memory_order_relaxed)) slot = i;
    if (slot < 0) return -1;

    auto& s = slots[static_cast<size_t>(slot)];
    // No audio thread touches a ring of a slot that is not used, so they can
    // be allocated here; once allocated they are never replaced.
    if (!ringsReady(s)) {
        s.left = std::vector<std::atomic<float>>(static_cast<size_t>(kRingFrames));
        s.right = std::vector<std::atomic<float>>(static_cast<size_t>(kRingFrames));
    }
    s.number.store(number, std::memory_order_relaxed);
    storePair(s, 0, -1);
    s.engine = engine;
    s.colour = palette[static_cast<size_t>((number - 1) % 12)];

    juce::String base = requestedName.trim();
    if (base.isEmpty()) base = "Orvelline " + juce::String(number);
    s.name = assignName(base, slot);
    s.used.store(true, std::memory_order_release);
    generation.fetch_add(1);
    return slot;
}

void InstanceRegistry::renameInstance(int32_t slot, const juce::String& name) {
    if (!validSlot(slot)) return;
    std::lock_guard<std::mutex> lock(mutex);
    auto& s = slots[static_cast<size_t>(slot)];
    const juce::String t = name.trim();
    if (t.isEmpty() || t == s.name || !s.used.load(std::memory_order_relaxed)) return;
    s.name = assignName(t, slot);
    generation.fetch_add(1);
}

juce::String InstanceRegistry::slotName(int32_t slot) const {
    if (!validSlot(slot)) return {};
    std::lock_guard<std::mutex> lock(mutex);
    return slots[static_cast<size_t>(slot)].name;
}

void InstanceRegistry::releaseInstance(int32_t slot) {
    if (!validSlot(slot)) return;
    std::lock_guard<std::mutex> lock(mutex);
    auto& s = slots[static_cast<size_t>(slot)];
    if (s.used.load(std::memory_order_relaxed)) withdrawName(s.number.load(std::memory_order_relaxed));
    s.used.store(false, std::memory_order_release);
    s.engine = nullptr;
    s.name = {};
    generation.fetch_add(1);
}

std::vector<PeerEntry> InstanceRegistry::listPeers(int32_t excludedSlot) const {
    std::vector<PeerEntry> peers;
    for (int32_t i = 0; i < kSlots; ++i) {
        const auto& s = slots[static_cast<size_t>(i)];
        if (i == excludedSlot || !s.used.load(std::memory_order_relaxed)) continue;
        peers.push_back({i, s.number.load(std::memory_order_relaxed), s.name, s.colour, s.engine});
    }
    std::sort(peers.begin(), peers.end(), [](const PeerEntry& a, const PeerEntry& b) { return a.number < b.number; });
    return peers;
}

int32_t InstanceRegistry::slotNumber(int32_t slot) const noexcept {
    if (!validSlot(slot)) return 0;
    return slots[static_cast<size_t>(slot)].number.load(std::memory_order_relaxed);
}

uint32_t InstanceRegistry::slotColour(int32_t slot) const {
    if (!validSlot(slot)) return 0xFF808080u;
    std::lock_guard<std::mutex> lock(mutex);
    return slots[static_cast<size_t>(slot)].colour;
}

// ---------------------------------------------------------------------------
// Audio threads, no lock

void InstanceRegistry::publishAudio(int32_t slot, const float* left, const float* right, size_t frames,
                                    int64_t positionStamp) noexcept {
    if (!validSlot(slot) || frames == 0 || left == nullptr || right == nullptr) return;
    auto& s = slots[static_cast<size_t>(slot)];
    if (!s.used.load(std::memory_order_acquire) || !ringsReady(s)) return;

    const auto n = static_cast<int64_t>(std::min(frames, static_cast<size_t>(kRingFrames)));
    const int64_t written = s.framesWritten.load(std::memory_order_relaxed);  // only this thread writes it
    int64_t w = written & kRingMask;
    for (int64_t i = 0; i < n; ++i) {
        s.left[static_cast<size_t>(w)].store(left[i], std::memory_order_relaxed);
        s.right[static_cast<size_t>(w)].store(right[i], std::memory_order_relaxed);
        w = (w + 1) & kRingMask;
    }
    // The samples, then the stamp, then the frame count.
    storePair(s, written + n, positionStamp);
}

bool InstanceRegistry::readPeerAudio(int32_t peerSlot, float* left, float* right, size_t frames,
                                     int64_t ownPositionStamp, int32_t peerNumber) noexcept {
    if (!validSlot(peerSlot) || frames < 1 || frames > kMaxReadFrames || left == nullptr || right == nullptr)
        return false;
    const auto& s = slots[static_cast<size_t>(peerSlot)];
    if (!s.used.load(std::memory_order_acquire)) return false;
    const int32_t number = s.number.load(std::memory_order_acquire);
    if (peerNumber >= 0 && number != peerNumber) return false;
    if (!ringsReady(s)) return false;

    int64_t written = 0;
    int64_t stamp = -1;
    if (!loadPair(s, written, stamp)) return false;
    const auto n = static_cast<int64_t>(frames);
    if (written < n) return false;

    // Line the frames up with this instance's block when both know where they
    // are on the host timeline and the peer is a little ahead.
    int64_t end = written;
    if (ownPositionStamp >= 0 && stamp >= 0) {
        const int64_t ahead = stamp - ownPositionStamp;
        if (ahead > 0 && ahead < static_cast<int64_t>(kMaxReadFrames) && ahead + n <= written) end = written - ahead;
    }
    if (written - end + n > kMaxLookBack) end = written;

    int64_t r = (end - n) & kRingMask;
    for (int64_t i = 0; i < n; ++i) {
        left[i] = s.left[static_cast<size_t>(r)].load(std::memory_order_relaxed);
        right[i] = s.right[static_cast<size_t>(r)].load(std::memory_order_relaxed);
        r = (r + 1) & kRingMask;
    }
    // The slot may have changed hands while the frames were copied.
    return s.used.load(std::memory_order_acquire) && s.number.load(std::memory_order_acquire) == number;
}

// The instance registry with several processors in one process: slots,
// numbers, names, colours, the peer list, and the shared audio rings read
// back lined up by the host timeline.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "engine/src/engine_internal.h"
#include "processor_support.h"
#include "readings/ReadingsPublisher.h"

#pragma GCC diagnostic ignored "-Wfloat-equal"  // samples pass through unchanged

namespace {

using orvtest::Instance;
using orvtest::RawSlots;

InstanceRegistry& registry() { return InstanceRegistry::instance(); }

// ---------------------------------------------------------------------------
// Slots, numbers, names and colours

TEST(Registry, InstancesGetSlotsNumbersNamesAndColoursInOrder) {
    juce::ScopedJuceInitialiser_GUI juce;
    std::vector<std::unique_ptr<Instance>> all;
    for (int i = 0; i < 13; ++i) all.push_back(std::make_unique<Instance>());
    const int32_t first = all[0]->number();
    ASSERT_GE(first, 1);
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(i);
        const auto& in = *all[static_cast<size_t>(i)];
        EXPECT_EQ(in.slot(), i);
        EXPECT_EQ(in.number(), first + i);
        EXPECT_EQ(in.name(), "Orvelline " + juce::String(first + i));
        EXPECT_EQ(in.p->parameters.state.getProperty("instanceName").toString(), in.name());
        EXPECT_EQ(registry().slotColour(in.slot()), orvtest::colourOfNumber(first + i));
    }
    // Twelve colours: the 13th instance wears the first one's again.
    EXPECT_EQ(registry().slotColour(12), registry().slotColour(0));
    if (first == 1) {  // a fresh process: Orvelline 1, 2, 3 in palette colours 0, 1, 2
        EXPECT_EQ(all[0]->name(), "Orvelline 1");
        EXPECT_EQ(registry().slotColour(0), 0xFFFF9A3Cu);
        EXPECT_EQ(registry().slotColour(1), 0xFF4FD1C5u);
        EXPECT_EQ(registry().slotColour(2), 0xFFD247BFu);
    }
    EXPECT_EQ(registry().slotColour(-1), 0xFF808080u);
    EXPECT_EQ(registry().slotName(-1), "");
    EXPECT_EQ(registry().slotName(24), "");
}

TEST(Registry, AFreedSlotGoesToTheNextNumberNeverAnOldOne) {
    juce::ScopedJuceInitialiser_GUI juce;
    auto a = std::make_unique<Instance>();
    auto b = std::make_unique<Instance>();
    auto c = std::make_unique<Instance>();
    const int32_t first = a->number();
    ASSERT_EQ(b->slot(), 1);

    const int32_t before = registry().generation.load();
    b.reset();
    EXPECT_EQ(registry().generation.load(), before + 1);
    EXPECT_EQ(registry().slotName(1), "");

    auto d = std::make_unique<Instance>();
    EXPECT_EQ(d->slot(), 1);
    EXPECT_EQ(d->number(), first + 3);
    EXPECT_EQ(d->name(), "Orvelline " + juce::String(first + 3));
    EXPECT_EQ(registry().slotColour(1), orvtest::colourOfNumber(first + 3));
    EXPECT_EQ(registry().generation.load(), before + 2);

    // The peer list is sorted by number, not by slot, and leaves out the
    // excluded slot.
    const auto cName = c->name();
    std::lock_guard<std::mutex> lock(registry().mutex);
    const auto peers = registry().listPeers(a->slot());
    ASSERT_EQ(peers.size(), 2u);
    EXPECT_EQ(peers[0].slot, 2);
    EXPECT_EQ(peers[0].number, first + 2);
    EXPECT_EQ(peers[0].name, cName);
    EXPECT_EQ(peers[0].colour, orvtest::colourOfNumber(first + 2));
    EXPECT_EQ(peers[0].engine, c->p->getEngine());
    EXPECT_EQ(peers[1].slot, 1);
    EXPECT_EQ(peers[1].engine, d->p->getEngine());
    EXPECT_EQ(registry().listPeers(-1).size(), 3u);
}

TEST(Registry, The25thInstanceHasNoSlotAndStillWorks) {
    juce::ScopedJuceInitialiser_GUI juce;
    std::vector<std::unique_ptr<Instance>> all;
    for (int i = 0; i < 24; ++i) all.push_back(std::make_unique<Instance>());
    for (int i = 0; i < 24; ++i) ASSERT_EQ(all[static_cast<size_t>(i)]->slot(), i);

    Instance extra;
    EXPECT_EQ(extra.slot(), -1);
    EXPECT_EQ(extra.name(), "");
    EXPECT_EQ(extra.p->parameters.state.getProperty("instanceName").toString(), "");
    extra.p->setInstanceName("Lonely");
    EXPECT_EQ(extra.p->parameters.state.getProperty("instanceName").toString(), "");
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        EXPECT_EQ(registry().listPeers(0).size(), 23u);  // the slotless one is invisible
        EXPECT_EQ(registry().listPeers(-1).size(), 24u);
    }

    // It publishes nothing, but can take another instance as its reference.
    all[3]->process(-1, [](int, int64_t i) { return 0.001f * static_cast<float>(i % 100); });
    extra.p->setReferencePeer(all[3]->name());
    EXPECT_EQ(extra.p->peerSlot.load(), 3);
    extra.process(-1);
    EXPECT_EQ(extra.p->referenceSource.load(), 2);

    // Slotless ones still take numbers of their own, so they never share a
    // readings file with each other or with anyone else.
    Instance another;
    EXPECT_EQ(another.slot(), -1);
    EXPECT_EQ(extra.p->instanceNumber, all[23]->number() + 1);
    EXPECT_EQ(another.p->instanceNumber, extra.p->instanceNumber + 1);
    std::set<juce::String> files;
    for (auto* p : {extra.p.get(), another.p.get()}) files.insert(p->readingsPublisher->getReadingsFile().getFileName());
    for (auto& i : all) files.insert(i->p->readingsPublisher->getReadingsFile().getFileName());
    EXPECT_EQ(files.size(), 26u);

    // A slot that comes free goes to the next newcomer.
    all[5].reset();
    Instance late;
    EXPECT_EQ(late.slot(), 5);
    EXPECT_EQ(late.number(), another.p->instanceNumber + 1);
}

// Names asked for, made unique, and renamed; raw slots without processors.
TEST(RegistryNames, RequestedNamesAreTrimmedAndMadeUnique) {
    RawSlots raw;
    const int32_t kick = raw.take("Kick");
    const int32_t kick2 = raw.take("  Kick ");
    const int32_t kick3 = raw.take("Kick");
    const int32_t lower = raw.take("kick");  // names compare case-sensitively
    EXPECT_EQ(registry().slotName(kick), "Kick");
    EXPECT_EQ(registry().slotName(kick2), "Kick 2");
    EXPECT_EQ(registry().slotName(kick3), "Kick 3");
    EXPECT_EQ(registry().slotName(lower), "kick");

    // A requested name that already carries a suffix gets another one.
    const int32_t kick22 = raw.take("Kick 2");
    EXPECT_EQ(registry().slotName(kick22), "Kick 2 2");

    // A gap is filled first.
    raw.release(kick2);
    const int32_t again = raw.take("Kick");
    EXPECT_EQ(registry().slotName(again), "Kick 2");

    // Blanks only: the default name.
    const int32_t blank = raw.take("   ");
    EXPECT_EQ(registry().slotName(blank), "Orvelline " + juce::String(registry().slotNumber(blank)));
}

TEST(RegistryNames, RenamesClashTrimAndLeaveTheGenerationAloneWhenNothingChanges) {
    RawSlots raw;
    const int32_t a = raw.take("Bass");
    const int32_t b = raw.take("Drums");
    struct Case {
        const char* to;
        const char* expected;
        bool raisesGeneration;
    };
    const Case cases[] = {
        {"Drums", "Drums", false},    // its own name
        {"  Drums\t", "Drums", false},  // the same after trimming
        {"   ", "Drums", false},      // blanks
        {"", "Drums", false},
        {"Bass", "Bass 2", true},     // taken by the other slot
        {" Keys ", "Keys", true},
        {"Bass 2", "Bass 2", true},   // free again after the rename to Keys
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        const int32_t g = registry().generation.load();
        registry().renameInstance(b, c.to);
        EXPECT_EQ(registry().slotName(b), c.expected);
        EXPECT_EQ(registry().generation.load(), g + (c.raisesGeneration ? 1 : 0));
    }
    EXPECT_EQ(registry().slotName(a), "Bass");
    const int32_t g = registry().generation.load();
    registry().renameInstance(-1, "X");
    registry().renameInstance(24, "X");
    EXPECT_EQ(registry().generation.load(), g);
}

TEST(RegistryNames, ProcessorsRenamedIntoAClashGetTheUniqueNameInTheirState) {
    juce::ScopedJuceInitialiser_GUI juce;
    Instance a, b, c;
    a.p->setInstanceName("Kick");
    b.p->setInstanceName(" Kick ");
    c.p->setInstanceName("Kick");
    EXPECT_EQ(a.name(), "Kick");
    EXPECT_EQ(b.name(), "Kick 2");
    EXPECT_EQ(c.name(), "Kick 3");
    for (auto* in : {&a, &b, &c})
        EXPECT_EQ(in->p->parameters.state.getProperty("instanceName").toString(), in->name());
}

// ---------------------------------------------------------------------------
// The audio rings

// Publishes frames counted from `from`: left = index, right = -index - 0.5.
void publishCounted(int32_t slot, int64_t from, size_t n, int64_t stamp) {
    std::vector<float> l(n), r(n);
    for (size_t i = 0; i < n; ++i) {
        l[i] = static_cast<float>(from + static_cast<int64_t>(i));
        r[i] = -l[i] - 0.5f;
    }
    registry().publishAudio(slot, l.data(), r.data(), n, stamp);
}

TEST(RegistryRings, ABlockLongerThanTheRingPublishesItsFirst65536Frames) {
    RawSlots raw;
    const int32_t slot = raw.take();
    publishCounted(slot, 0, 70000, 123);
    const auto& s = registry().slots[static_cast<size_t>(slot)];
    EXPECT_EQ(s.framesWritten.load(), 65536);
    EXPECT_EQ(s.positionStamp.load(), 123);
    for (int64_t i : {0, 1, 4000, 65535}) {
        EXPECT_EQ(s.left[static_cast<size_t>(i)].load(), static_cast<float>(i));
        EXPECT_EQ(s.right[static_cast<size_t>(i)].load(), -static_cast<float>(i) - 0.5f);
    }
    // Nothing at all for an empty block, another slot or no slot.
    registry().publishAudio(slot, nullptr, nullptr, 0, 5);
    publishCounted(-1, 0, 16, 5);
    publishCounted(24, 0, 16, 5);
    EXPECT_EQ(s.framesWritten.load(), 65536);
    EXPECT_EQ(s.positionStamp.load(), 123);
}

TEST(RegistryRings, ReadsThatAreRefused) {
    RawSlots raw;
    const int32_t slot = raw.take();
    const int32_t number = registry().slotNumber(slot);
    std::vector<float> l(40000), r(40000);
    // Right after registration nothing has been published.
    EXPECT_FALSE(registry().readPeerAudio(slot, l.data(), r.data(), 1, -1));
    publishCounted(slot, 0, 1000, -1);
    struct Case {
        const char* name;
        int32_t slot;
        size_t frames;
        int32_t number;
        bool ok;
    };
    const Case cases[] = {
        {"enough frames", slot, 1000, -1, true},
        {"the chosen number", slot, 1000, number, true},
        {"more than published", slot, 1001, -1, false},
        {"no frames", slot, 0, -1, false},
        {"over 32768 frames", slot, 32769, -1, false},
        {"another instance's number", slot, 16, number + 1, false},
        {"number 0", slot, 16, 0, false},
        {"slot -1", -1, 16, -1, false},
        {"slot 24", 24, 16, -1, false},
        {"a slot nobody holds", 23, 16, -1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(registry().readPeerAudio(c.slot, l.data(), r.data(), c.frames, -1, c.number), c.ok) << c.name;

    // A released slot is not read, even though its rings still hold audio.
    raw.release(slot);
    EXPECT_FALSE(registry().readPeerAudio(slot, l.data(), r.data(), 16, -1));
}

// The peer has published W frames counted from 0 (frame f holds f), the last
// block ending at its timeline sample P; the reader asks for n frames for a
// block ending at its own sample. Expected: the index of the last frame read.
struct AlignCase {
    const char* name;
    int64_t written;
    int64_t peerStamp;
    int64_t ownStamp;
    size_t n;
    int64_t lastFrame;
};

void PrintTo(const AlignCase& c, std::ostream* os) { *os << c.name; }

class RingAlignment : public ::testing::TestWithParam<AlignCase> {};

TEST_P(RingAlignment, ReadsTheFramesLinedUpWithTheCaller) {
    const auto& c = GetParam();
    RawSlots raw;
    const int32_t slot = raw.take();
    for (int64_t done = 0; done < c.written;) {
        const auto block = static_cast<size_t>(std::min<int64_t>(4096, c.written - done));
        publishCounted(slot, done, block, c.peerStamp);
        done += static_cast<int64_t>(block);
    }
    std::vector<float> l(c.n), r(c.n);
    ASSERT_TRUE(registry().readPeerAudio(slot, l.data(), r.data(), c.n, c.ownStamp));
    for (size_t i = 0; i < c.n; ++i) {
        const auto f = static_cast<float>(c.lastFrame - static_cast<int64_t>(c.n - 1 - i));
        ASSERT_EQ(l[i], f) << "frame " << i;
        ASSERT_EQ(r[i], -f - 0.5f) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, RingAlignment,
    ::testing::Values(
        // A peer 100 frames ahead on the timeline is read 100 frames behind its newest frame.
        AlignCase{"PeerAhead100", 48000, 1100000, 1099900, 512, 48000 - 100 - 1},
        AlignCase{"PeerBehind", 48000, 1000000, 1000100, 512, 47999},
        AlignCase{"SameStamp", 48000, 1000000, 1000000, 512, 47999},
        AlignCase{"CallerNotPlaying", 48000, 1000000, -1, 512, 47999},
        AlignCase{"PeerNotPlaying", 48000, -1, 1000000, 512, 47999},
        // The offset must be below 32,768 frames.
        AlignCase{"PeerAhead40000", 100000, 500000, 460000, 512, 99999},
        AlignCase{"PeerAhead32767", 100000, 500000, 467233, 512, 100000 - 32767 - 1},
        AlignCase{"PeerAhead32768", 100000, 500000, 467232, 512, 99999},
        AlignCase{"PeerAtTheEndOfTime", 100000, INT64_MAX, 0, 512, 99999},
        // Offset and block together must have been published.
        AlignCase{"NotEnoughPublished", 1000, 5000, 4050, 100, 999},
        AlignCase{"JustEnoughPublished", 1000, 5000, 4100, 100, 1000 - 900 - 1},
        // Never further back than 49,152 frames.
        AlignCase{"ReachesTooFarBack", 100000, 500000, 470000, 20000, 99999},
        AlignCase{"ReachesExactlyTheLimit", 100000, 500000, 470848, 20000, 100000 - 29152 - 1},
        // Frames across the ring's end (written 70,000: the ring wrapped).
        AlignCase{"AcrossTheRingEnd", 70000, 900, 100, 8192, 70000 - 800 - 1}),
    [](const auto& test) { return std::string(test.param.name); });

// The writer publishes blocks of varying length whose frames hold their own
// index and whose stamp is the index after the block plus an offset; the
// reader lines up on a stamp 100 frames behind the latest one it saw. Every
// read must come out lined up exactly: a frame count and a stamp taken from
// different blocks would put it a block out of step. (The writer stays within
// 16,000 frames of the reader, so the offset never leaves the range.)
TEST(RegistryRings, ConcurrentReadsNeverPairOneBlocksCountWithAnothersStamp) {
    RawSlots raw;
    const int32_t slot = raw.take();
    const int32_t number = registry().slotNumber(slot);
    const auto& s = registry().slots[static_cast<size_t>(slot)];
    constexpr int64_t kOffset = 7777;
    constexpr int64_t kTotal = 16000000;  // frame indices stay exact in a float (below 2^24)
    std::atomic<bool> done{false};
    std::atomic<int64_t> readerAt{0};  // the frame the reader lines up on

    std::thread writer([&] {
        std::vector<float> l(1024), r(1024);
        int64_t written = 0;
        for (int b = 0; written < kTotal; ++b) {
            while (written - readerAt.load() > 16000) std::this_thread::yield();
            const auto n = static_cast<size_t>(64 + (b * 37) % 900);
            for (size_t i = 0; i < n; ++i) {
                l[i] = static_cast<float>(written + static_cast<int64_t>(i));
                r[i] = -l[i] - 0.5f;
            }
            written += static_cast<int64_t>(n);
            registry().publishAudio(slot, l.data(), r.data(), n, written + kOffset);
        }
        done = true;
    });

    int64_t reads = 0;
    std::vector<float> l(512), r(512);
    while (!done) {
        const int64_t stamp = s.positionStamp.load();
        if (stamp < 1000 + kOffset) {
            readerAt = std::max<int64_t>(stamp - kOffset, 0);
            continue;
        }
        const int64_t own = stamp - 100;
        readerAt = own - kOffset - 512;
        if (!registry().readPeerAudio(slot, l.data(), r.data(), 512, own, number)) continue;
        const int64_t wanted = own - kOffset - 1;  // the frame just before the caller's stamp
        bool whole = r[0] == -l[0] - 0.5f;
        for (size_t i = 1; i < 512; ++i) whole = whole && l[i] == l[i - 1] + 1.0f;
        if (static_cast<int64_t>(l[511]) != wanted || !whole) {
            ADD_FAILURE() << "read " << (static_cast<int64_t>(l[511]) - wanted) << " frames out of step"
                          << (whole ? "" : ", frames out of order");
            break;
        }
        ++reads;
    }
    readerAt = kTotal;  // lets the writer finish
    writer.join();
    EXPECT_GT(reads, 100);
}

// ---------------------------------------------------------------------------
// Another instance as the reference

float peerSignal(int ch, int64_t t) {
    return 0.25f * std::sin(0.003f * static_cast<float>(t)) + (ch == 0 ? 0.1f : -0.1f);
}

TEST(PeerReference, APeerTakesPrecedenceOverTheSidechainAndIsLinedUpOnTheTimeline) {
    juce::ScopedJuceInitialiser_GUI juce;
    constexpr int kBlock = 256;
    Instance peer(kBlock);
    Instance self(kBlock);
    self.p->setReferencePeer(peer.name());
    ASSERT_EQ(self.p->peerSlot.load(), peer.slot());
    EXPECT_EQ(self.p->refPeer, peer.name());

    // The peer runs 100 samples ahead of this instance on the host timeline.
    std::vector<std::array<float, 2>> peerOut;  // by the peer's timeline sample
    auto& eng = *self.p->getEngine();
    for (int b = 0; b < 20; ++b) {
        const int64_t tSelf = static_cast<int64_t>(b) * kBlock;
        const int64_t tPeer = tSelf + 100;
        peer.process(tPeer, peerSignal);
        peerOut.resize(static_cast<size_t>(tPeer + kBlock));
        for (int i = 0; i < kBlock; ++i)
            peerOut[static_cast<size_t>(tPeer + i)] = {peer.buffer.getSample(0, i), peer.buffer.getSample(1, i)};

        // A sidechain signal is present, but the peer wins.
        self.process(tSelf, [](int ch, int64_t) { return ch >= 2 ? 0.7f : 0.0f; });
        ASSERT_EQ(self.p->referenceSource.load(), 2) << "block " << b;
        if (b == 0) continue;  // the peer has not yet published 100 + 256 frames
        const auto w = static_cast<int64_t>(engine_write_position(&eng)) - kBlock;
        for (int i = 0; i < kBlock; ++i) {
            const auto& expected = peerOut[static_cast<size_t>(tSelf + i)];
            ASSERT_EQ(eng.ringB.samples[2 * (w + i)].load(), expected[0]) << "block " << b << " frame " << i;
            ASSERT_EQ(eng.ringB.samples[2 * (w + i) + 1].load(), expected[1]) << "block " << b << " frame " << i;
        }
    }
    EXPECT_NE(peerOut.back()[0], 0.0f);

    // Stopped: the peer's newest frames.
    peer.process(-1, peerSignal);
    self.process(-1);
    const auto w = static_cast<int64_t>(engine_write_position(&eng)) - kBlock;
    EXPECT_EQ(eng.ringB.samples[2 * (w + kBlock - 1)].load(), peer.buffer.getSample(0, kBlock - 1));
}

TEST(PeerReference, StandaloneWithoutSidechainUsesThePeerOrNothing) {
    juce::ScopedJuceInitialiser_GUI juce;
    Instance peer(128, juce::AudioChannelSet::disabled());
    Instance self(128, juce::AudioChannelSet::disabled());
    peer.process(-1, peerSignal);
    self.process(-1);
    EXPECT_EQ(self.p->referenceSource.load(), 0);
    self.p->setReferencePeer(peer.name());
    self.process(-1);
    EXPECT_EQ(self.p->referenceSource.load(), 2);
    self.p->setReferencePeer("");
    EXPECT_EQ(self.p->peerSlot.load(), -1);
    self.process(-1);
    EXPECT_EQ(self.p->referenceSource.load(), 0);
}

TEST(PeerReference, APeerIsFoundByNameAndNeverAsThisInstanceItself) {
    juce::ScopedJuceInitialiser_GUI juce;
    Instance a, b;
    a.p->setReferencePeer(" " + a.name() + " ");
    EXPECT_EQ(a.p->refPeer, a.name());  // stored, trimmed
    EXPECT_EQ(a.p->peerSlot.load(), -1);
    a.p->setReferencePeer(b.name().toLowerCase());  // names compare case-sensitively
    EXPECT_EQ(a.p->peerSlot.load(), -1);
    a.p->setReferencePeer(b.name());
    EXPECT_EQ(a.p->peerSlot.load(), b.slot());

    // Nothing moved in the registry: a second resolution is a no-op.
    a.p->peerSlot.store(7);
    a.p->resolvePeerSlot();
    EXPECT_EQ(a.p->peerSlot.load(), 7);
    a.p->peerSlot.store(b.slot());

    // The peer takes another name: no peer at the next resolution, and the
    // choice itself stays.
    const auto chosen = b.name();
    b.p->setInstanceName("Renamed");
    a.p->resolvePeerSlot();
    EXPECT_EQ(a.p->peerSlot.load(), -1);
    EXPECT_EQ(a.p->refPeer, chosen);
    // An instance of that name exists again.
    Instance c;
    c.p->setInstanceName(chosen);
    a.p->resolvePeerSlot();
    EXPECT_EQ(a.p->peerSlot.load(), c.slot());
}

// A chosen peer goes away and a newcomer takes its slot before anything
// resolves the choice again: the newcomer must not become the reference.
TEST(PeerReference, ANewcomerInADepartedPeersSlotIsNotRead) {
    juce::ScopedJuceInitialiser_GUI juce;
    Instance self;
    auto peer = std::make_unique<Instance>();
    const int32_t peerSlot = peer->slot();
    self.p->setReferencePeer(peer->name());
    peer->process(-1, peerSignal);
    self.process(-1, [](int ch, int64_t) { return ch >= 2 ? 0.5f : 0.0f; });
    ASSERT_EQ(self.p->referenceSource.load(), 2);

    peer.reset();
    Instance newcomer;
    ASSERT_EQ(newcomer.slot(), peerSlot);
    newcomer.process(-1, peerSignal);
    EXPECT_EQ(self.p->peerSlot.load(), peerSlot);  // not resolved again yet
    self.process(-1, [](int ch, int64_t) { return ch >= 2 ? 0.5f : 0.0f; });
    EXPECT_EQ(self.p->referenceSource.load(), 1);  // the sidechain, not the newcomer

    self.p->resolvePeerSlot();
    EXPECT_EQ(self.p->peerSlot.load(), -1);
}

// Two processors on their own audio threads, one reading the other, while the
// message thread renames, lists, resolves and switches the choice.
TEST(PeerReference, AudioThreadsAndTheMessageThreadTogether) {
    juce::ScopedJuceInitialiser_GUI juce;
    Instance peer(128, juce::AudioChannelSet::disabled());
    Instance self(128, juce::AudioChannelSet::disabled());
    self.p->setReferencePeer(peer.name());
    std::atomic<bool> stop{false};
    std::atomic<int> peerReads{0};

    std::thread peerAudio([&] {
        for (int64_t b = 0; !stop; ++b) peer.process(b * 128 + 50, peerSignal);
    });
    std::thread selfAudio([&] {
        for (int64_t b = 0; !stop; ++b) {
            self.process(b * 128);
            const int source = self.p->referenceSource.load();
            ASSERT_TRUE(source == 0 || source == 2);
            if (source == 2) ++peerReads;
        }
    });
    const auto name = peer.name();
    for (int i = 0; i < 300; ++i) {
        if (i % 3 == 0) peer.p->setInstanceName(i % 2 == 0 ? juce::String("Elsewhere") : name);
        self.p->resolvePeerSlot();
        {
            std::lock_guard<std::mutex> lock(registry().mutex);
            const auto peers = registry().listPeers(self.slot());
            ASSERT_EQ(peers.size(), 1u);
        }
        if (i % 50 == 0) self.p->setReferencePeer(name);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    peer.p->setInstanceName(name);
    self.p->setReferencePeer(name);
    const int before = peerReads.load();
    for (int i = 0; i < 2000 && peerReads.load() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    peerAudio.join();
    selfAudio.join();
    EXPECT_GT(peerReads.load(), before);
}

}  // namespace

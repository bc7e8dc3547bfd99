// The saved state (its binary form, restoring it, refusing damaged ones), the
// instance's display name and the reference choice between a peer and a
// snapshot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "processor_support.h"

namespace {

using orvtest::Instance;

// One registry serves the instances a test creates, so an instance that is still alive decides
// which name the next one gets.
InstanceRegistry& registry() { return InstanceRegistry::instance(); }

// The block is eight bytes of header, the XML text and one closing zero byte. Tests that read the
// text back therefore start at offset 8 and take size minus 9 bytes.
juce::MemoryBlock saveState(OrvellineAudioProcessor& p) {
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

// setValueNotifyingHost expects a value from 0 to 1, so the plain value is converted through the
// parameter's own range first. The id must exist: an unknown one gives a null pointer, which is
// dereferenced here.
void setPlain(OrvellineAudioProcessor& p, const char* id, float plain) {
    auto* param = p.parameters.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(plain));
}

// The raw value is the parameter's plain value, not the 0 to 1 form, so it can be compared
// directly with what setPlain was given. The id must exist here too.
float plainValue(OrvellineAudioProcessor& p, const char* id) { return p.parameters.getRawParameterValue(id)->load(); }

// Reads the live tree, not a saved copy. A missing property also reads as an empty string, so an
// expected "" does not tell a cleared key from one that was never set.
juce::String stateText(OrvellineAudioProcessor& p, const char* key) {
    return p.parameters.state.getProperty(key).toString();
}

// Everything a restore may change, to tell that a refused one changed nothing.
struct Observed {
    // The reference choice is held twice, as members of the processor and as properties inside the
    // tree. Both are compared, so a restore that touched only one of them still shows.
    juce::String tree, registryName, refPeer, refSnapshot;
    int32_t peerSlot;
    bool operator==(const Observed&) const = default;
};

// copyState writes the current parameter values into the tree before copying it, so the XML covers
// the parameters as well as the stored properties. The name is read through the slot, which shows
// what the registry holds and not only what the tree says.
Observed observe(OrvellineAudioProcessor& p) {
    return {p.parameters.copyState().toXmlString(), registry().slotName(p.registrySlot), p.refPeer, p.refSnapshot,
            p.peerSlot.load()};
}

// Holds characters that XML must escape (<, & and quotes), backslashes and a two-byte UTF-8
// character, so a save that escapes or decodes wrongly changes the text. fromUTF8 is needed
// because a plain char literal is taken as ASCII.
const juce::String kChat = juce::String::fromUTF8(
    "{\"messages\":[{\"role\":\"user\",\"text\":\"Is the kick <too> loud & \\\"boomy\\\"?\\nLine two \xc3\xa9\"}]}");
const juce::String kAls = "C:\\Users\\me\\Music\\Song Project\\Song.als";

// ---------------------------------------------------------------------------
// Binary form and round trip

TEST(State, SavedInTheFrameworksCompactXmlForm) {
    // Declared before the instances so that it is destroyed after them; the processors need JUCE's
    // message manager for their whole life. The other tests keep the same order.
    juce::ScopedJuceInitialiser_GUI juce;
    Instance a;
    a.p->setInstanceName("Kick");
    const auto block = saveState(*a.p);
    // Unsigned bytes matter for the length below: a signed char of 0x80 or more would be
    // sign-extended and spoil the higher bits.
    const auto* bytes = static_cast<const uint8_t*>(block.getData());
    // Header and closing zero take 9 bytes, so anything larger has at least one byte of text and
    // the fixed offsets below stay inside the block.
    ASSERT_GT(block.getSize(), 9u);
    EXPECT_EQ(std::memcmp(bytes, "VC2!", 4), 0);
    // The length is stored lowest byte first. The top byte is widened to unsigned before the
    // shift, because as an int a value of 128 or more would be shifted into the sign bit.
    const uint32_t length = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (static_cast<uint32_t>(bytes[7]) << 24);
    // The length field counts the text alone. With 300 bytes of text the block has 309: 4 for the
    // tag, 4 for the length and 1 for the closing zero.
    EXPECT_EQ(length, block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);
    const auto text = juce::String::fromUTF8(reinterpret_cast<const char*>(bytes) + 8, static_cast<int>(length));
    EXPECT_TRUE(text.startsWith("<?xml")) << text.substring(0, 60);
    EXPECT_FALSE(text.containsAnyOf("\r\n"));
    EXPECT_TRUE(text.contains("<OrvellineState ")) << text.substring(0, 200);
    EXPECT_TRUE(text.contains("instanceName=\"Kick\""));
}

TEST(State, RestoresParametersNameReferenceChatAndSetPath) {
    juce::ScopedJuceInitialiser_GUI juce;
    // Held by pointer so that this instance can be destroyed halfway through the test, which
    // releases its name.
    auto a = std::make_unique<Instance>();
    a->p->setInstanceName("Kick");
    setPlain(*a->p, "hp.freq", 80.0f);
    setPlain(*a->p, "band.mode", 3.0f);
    setPlain(*a->p, "output.gain", -6.5f);
    setPlain(*a->p, "listen.sub", 1.0f);
    // The spaces around the name are trimmed when it is chosen, so "Mix v3" is what gets saved and
    // what the restored instance must show.
    a->p->setReferenceSnapshot(" Mix v3 ");
    a->p->parameters.state.setProperty(orvelline::StateKeys::assistantChat, kChat, nullptr);
    a->p->parameters.state.setProperty(orvelline::StateKeys::projectAls, kAls, nullptr);
    const auto block = saveState(*a->p);

    // A second instance restored from the same state while the first lives.
    Instance b;
    b.p->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    // The saved name is still held by the first instance, so the restored one gets a number. The
    // tree must hold the number too, or the next save would write a name this instance does not
    // have.
    EXPECT_EQ(b.name(), "Kick 2");
    EXPECT_EQ(stateText(*b.p, "instanceName"), "Kick 2");
    EXPECT_NEAR(plainValue(*b.p, "hp.freq"), 80.0f, 1e-3f);
    EXPECT_EQ(plainValue(*b.p, "band.mode"), 3.0f);
    EXPECT_NEAR(plainValue(*b.p, "output.gain"), -6.5f, 1e-4f);
    EXPECT_EQ(plainValue(*b.p, "listen.sub"), 1.0f);
    EXPECT_EQ(b.p->refSnapshot, "Mix v3");
    EXPECT_EQ(stateText(*b.p, "refSnapshot"), "Mix v3");
    EXPECT_EQ(b.p->refPeer, "");
    EXPECT_EQ(stateText(*b.p, "assistantChat"), kChat);
    EXPECT_EQ(stateText(*b.p, "projectAls"), kAls);
    EXPECT_EQ(b.p->parameters.state.getType().toString(), "OrvellineState");

    // Once the first has gone, the name is free again.
    a.reset();
    // Gets "Kick" without a number because the second instance is registered as "Kick 2". It must
    // stay alive to the end of the test, since the peer choice below resolves to its slot.
    Instance c;
    c.p->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(c.name(), "Kick");

    // A stored peer choice resolves to the instance of that name.
    Instance d;
    d.p->setReferencePeer("Kick");
    const auto withPeer = saveState(*d.p);
    Instance e;
    e.p->setStateInformation(withPeer.getData(), static_cast<int>(withPeer.getSize()));
    EXPECT_EQ(e.p->refPeer, "Kick");
    EXPECT_EQ(e.p->peerSlot.load(), c.slot());
}

TEST(State, AStateWithoutANameKeepsTheCurrentOneAndStoresItBack) {
    juce::ScopedJuceInitialiser_GUI juce;
    Instance a, b;
    // Written straight into the tree, past setInstanceName, so that the saved state carries an
    // empty name while the instance itself keeps its own.
    a.p->parameters.state.setProperty("instanceName", "", nullptr);
    const auto block = saveState(*a.p);
    // Read before the restore, since this is the value the restore must leave in place.
    const auto name = b.name();
    b.p->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(b.name(), name);
    EXPECT_EQ(stateText(*b.p, "instanceName"), name);
}

TEST(State, ARootSpelledInAnotherCaseIsAccepted) {
    juce::ScopedJuceInitialiser_GUI juce;
    Instance a;
    // Built by hand because a processor saves its root with the usual spelling. One PARAM child
    // with an id and a value is enough to show that parameters are read from this root as well.
    juce::ValueTree tree("orvellinestate");
    tree.setProperty("instanceName", "Lower", nullptr);
    juce::ValueTree param("PARAM");
    param.setProperty("id", "band.q", nullptr);
    param.setProperty("value", 4.0, nullptr);
    tree.appendChild(param, nullptr);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(*tree.createXml(), block);
    a.p->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(a.name(), "Lower");
    EXPECT_NEAR(plainValue(*a.p, "band.q"), 4.0f, 1e-4f);
    // Accepting the other spelling must not adopt it: the live tree keeps its own type, and the
    // next save is written with that type, as the last check confirms.
    EXPECT_EQ(a.p->parameters.state.getType().toString(), "OrvellineState");
    const auto saved = saveState(*a.p);
    EXPECT_TRUE(juce::String::fromUTF8(static_cast<const char*>(saved.getData()) + 8, static_cast<int>(saved.getSize()) - 9)
                    .contains("<OrvellineState "));
}

// A state saved while "Too hot" and the trainer ran brings both back off: the
// restored instance passes its input through unchanged, and the other values
// of the state are restored.
TEST(State, ATestSceneOrTheTrainerIsNeverRestoredRunning) {
    juce::ScopedJuceInitialiser_GUI juce;
    Instance a;
    setPlain(*a.p, "simulate", 5.0f);
    setPlain(*a.p, "trainer", 1.0f);
    setPlain(*a.p, "band.q", 4.0f);
    const auto block = saveState(*a.p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
    ASSERT_NE(xml, nullptr);
    // Looks a parameter up in the saved XML. The result for a missing id is -1, so that it cannot
    // be confused with a stored 0, which would mean off.
    auto stored = [&](const char* id) {
        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
            if (param->getStringAttribute("id") == id) return param->getDoubleAttribute("value");
        return -1.0;
    };
    // Shows that the state really carries both as running. Without this, the zeros expected after
    // the restore could simply come from a save that had left them out.
    ASSERT_EQ(stored("simulate"), 5.0);
    ASSERT_EQ(stored("trainer"), 1.0);

    Instance b;
    b.p->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(plainValue(*b.p, "simulate"), 0.0f);
    EXPECT_EQ(plainValue(*b.p, "trainer"), 0.0f);
    EXPECT_NEAR(plainValue(*b.p, "band.q"), 4.0f, 1e-4f);
    // The channel number shifts the phase, so swapped or copied channels would fail the comparison
    // as well.
    auto input = [](int ch, int64_t i) { return 0.3f * std::sin(0.01f * static_cast<float>(i) + ch); };
    for (int blockIndex = 0; blockIndex < 20; ++blockIndex) {
        // Position of the block's first sample in the whole signal. Calling input again with t + i
        // gives exactly the value the block was filled with, which is why the comparison needs no
        // tolerance.
        const int64_t t = blockIndex * b.buffer.getNumSamples();
        b.process(t, input);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < b.buffer.getNumSamples(); ++i)
                ASSERT_EQ(b.buffer.getSample(ch, i), input(ch, t + i)) << "block " << blockIndex << " ch " << ch;
    }
    // Both stay settable during the session.
    setPlain(*b.p, "simulate", 5.0f);
    // Carries the signal on after the 20 blocks, at sample 5120 for blocks of 256. The output must
    // now differ from the input, which also proves that the pass-through check above could have
    // failed.
    b.process(20 * 256, input);
    EXPECT_NE(b.buffer.getSample(0, 100), input(0, 20 * 256 + 100));
}

// Every shortened form of a good state: cut off after any byte, or with a
// length field that ends the text early. None may change anything.
TEST(State, EveryTruncationOrShortenedLengthIsRefused) {
    juce::ScopedJuceInitialiser_GUI juce;
    Instance source, target;
    source.p->setInstanceName("Source");
    // Name, parameter, snapshot and chat are all set on the source, so that even a partly applied
    // state would leave a trace in what observe compares.
    setPlain(*source.p, "lp.freq", 500.0f);
    source.p->setReferenceSnapshot("snap");
    source.p->parameters.state.setProperty("assistantChat", kChat, nullptr);
    const auto good = saveState(*source.p);
    const auto size = static_cast<int>(good.getSize());
    const int textLength = size - 9;

    target.p->setInstanceName("Target");
    const auto before = observe(*target.p);
    int refused = 0;
    // Stops at size - 2, because cutting only the last byte removes just the closing zero, and
    // that form is accepted at the end of the test.
    for (int cut = 0; cut < size - 1; ++cut) {
        target.p->setStateInformation(good.getData(), cut);
        ASSERT_TRUE(observe(*target.p) == before) << "cut after " << cut << " bytes";
        ++refused;
    }
    // Starts below zero to cover lengths far beyond the block: -1 is stored as 0xffffffff. The
    // correct length is left out, as it would be a good state.
    for (int length = -3; length < textLength; ++length) {
        // A fresh copy each round, so that only the length field differs from the good state.
        juce::MemoryBlock damaged(good);
        const auto le = juce::ByteOrder::swapIfBigEndian(static_cast<uint32_t>(length));
        std::memcpy(static_cast<char*>(damaged.getData()) + 4, &le, 4);
        target.p->setStateInformation(damaged.getData(), size);
        ASSERT_TRUE(observe(*target.p) == before) << "length field " << length;
        ++refused;
    }
    // Guards against loops that ran too few rounds. For a block of 309 bytes with 300 of text,
    // there are 308 cuts and 303 lengths, 611 in all.
    EXPECT_EQ(refused, size - 1 + textLength + 3);
    // The whole text is still taken (the closing zero byte is optional).
    target.p->setStateInformation(good.getData(), size - 1);
    EXPECT_EQ(target.name(), "Source 2");  // the source instance still holds "Source"
}

// The compact binary form around a given text, as a host would hand it back.
juce::MemoryBlock blobOf(const std::string& text) {
    // The text goes in byte by byte, without passing through a juce::String, so invalid UTF-8
    // reaches the processor exactly as the test wrote it.
    juce::MemoryBlock block;
    const auto length = juce::ByteOrder::swapIfBigEndian(static_cast<uint32_t>(text.size()));
    block.append("VC2!", 4);
    block.append(&length, 4);
    block.append(text.data(), text.size());
    // The empty literal still consists of one byte, its terminating zero, and that is the closing
    // byte of the form.
    block.append("", 1);
    return block;
}

// The depth counts the elements below the root, so nested(12) is 13 levels with it. The tags are
// balanced, which leaves the depth as the only ground for refusing the text.
std::string nested(int depth) {
    std::string s = "<OrvellineState instanceName=\"Deep\">";
    for (int i = 0; i < depth; ++i) s += "<a>";
    for (int i = 0; i < depth; ++i) s += "</a>";
    return s + "</OrvellineState>";
}

// Damaged or hostile texts are refused before the parser sees them, and
// change nothing; the same texts without the damage are taken.
TEST(State, HostileAndDamagedTextsAreRefused) {
    juce::ScopedJuceInitialiser_GUI juce;
    Instance target;
    target.p->setInstanceName("Target");
    setPlain(*target.p, "hp.freq", 120.0f);
    setPlain(*target.p, "output.gain", -3.0f);
    const auto before = observe(*target.p);
    struct Case {
        const char* what;
        std::string text;
    };
    // Each text carries a name or a parameter value that differs from the target's, so one that
    // slipped through would be seen by observe.
    const Case refused[] = {
        {"entity expanding without end",
         "<!DOCTYPE OrvellineState [ <!ENTITY a \"xxx&a;\"> ]><OrvellineState instanceName=\"&a;\"/>"},
        {"document type alone", "<!DOCTYPE OrvellineState><OrvellineState instanceName=\"X\"/>"},
        {"entity declaration inside", "<OrvellineState instanceName=\"X\"><!ENTITY b \"y\"></OrvellineState>"},
        {"30000 levels deep", nested(30000)},
        {"a few levels too deep", nested(12)},
        {"repeated attribute",
         "<OrvellineState><PARAM id=\"hp.freq\" value=\"80\" value=\"15000\"/></OrvellineState>"},
        {"repeated root attribute", "<OrvellineState instanceName=\"A\" instanceName=\"B\"/>"},
        {"stray byte in a number",
         "<OrvellineState><PARAM id=\"output.gain\" value=\"-6.\xb5\"/></OrvellineState>"},
        {"overlong form", "<OrvellineState instanceName=\"\xc0\xaf\"/>"},
        {"surrogate", "<OrvellineState instanceName=\"\xed\xa0\x80\"/>"},
        {"cut off sequence", "<OrvellineState instanceName=\"\xe2\x82\"/>"},
    };
    // The same target serves for the whole table, which works because no case may change it. One
    // that did would also make the cases after it fail.
    for (const auto& c : refused) {
        const auto block = blobOf(c.text);
        target.p->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        EXPECT_TRUE(observe(*target.p) == before) << c.what;
    }
    struct Taken {
        const char* what;
        std::string text;
        const char* name;
        float hpFreq;
    };
    // The order of the rows matters. The first sets hp.freq to 80; the others have no such child
    // and expect 10, so a parameter absent from a state does not keep its earlier value. The '<c>'
    // inside quotes must not be taken for an element.
    const Taken taken[] = {
        {"three levels",
         "<OrvellineState instanceName=\"Ok1\"><PARAM id=\"hp.freq\" value=\"80\"><x/></PARAM></OrvellineState>", "Ok1",
         80.0f},
        {"comment and quoted markup", "<!-- saved --><OrvellineState instanceName=\"a &gt; b\" x='<c>'/>", "a > b",
         10.0f},
        {"valid multi-byte text", "<OrvellineState instanceName=\"K\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5\"/>",
         "K\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5", 10.0f},
    };
    for (const auto& c : taken) {
        const auto block = blobOf(c.text);
        target.p->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        EXPECT_EQ(target.name(), juce::String::fromUTF8(c.name)) << c.what;
        EXPECT_NEAR(plainValue(*target.p, "hp.freq"), c.hpFreq, 1e-3f) << c.what;
    }
}

// The parameter tree binds any child by its id, whatever its tag: each such
// child's value is checked. An unusable one is dropped (that parameter keeps
// its value), the output stays audible, and the next save restores cleanly.
TEST(State, AnUnusableValueUnderAnyTagIsDroppedAndNeverSaved) {
    juce::ScopedJuceInitialiser_GUI juce;
    const char* tags[] = {"PARAM", "param", "Other"};
    const char* values[] = {"nan", "inf", "-inf", "1e999"};
    for (const char* tag : tags)
        for (const char* value : values) {
            SCOPED_TRACE(std::string(tag) + " " + value);
            // A new instance for each pair, so that nothing carries over from the previous round
            // and the name "N" is free again.
            Instance a;
            setPlain(*a.p, "output.gain", -3.0f);
            // The usable band.q stands after the bad value under the same tag. It must still
            // arrive, which shows that only the bad child is dropped and not the whole state. The
            // text 1e999 is too large for a double and reads as infinity.
            const auto text = std::string("<OrvellineState instanceName=\"N\"><") + tag +
                              " id=\"output.gain\" value=\"" + value + "\"/><" + tag +
                              " id=\"band.q\" value=\"4\"/></OrvellineState>";
            const auto block = blobOf(text);
            a.p->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
            EXPECT_EQ(plainValue(*a.p, "output.gain"), -3.0f);
            EXPECT_NEAR(plainValue(*a.p, "band.q"), 4.0f, 1e-4f);
            a.process(0, [](int, int64_t i) { return 0.25f * std::sin(0.05f * static_cast<float>(i)); });
            // Sums the absolute samples, because silence would pass the finite check too; the sum
            // must end above zero.
            float energy = 0.0f;
            for (int i = 0; i < a.buffer.getNumSamples(); ++i) {
                ASSERT_TRUE(std::isfinite(a.buffer.getSample(0, i)));
                energy += std::abs(a.buffer.getSample(0, i));
            }
            EXPECT_GT(energy, 0.0f);
            const auto saved = saveState(*a.p);
            const auto savedText =
                juce::String::fromUTF8(static_cast<const char*>(saved.getData()) + 8, static_cast<int>(saved.getSize()) - 9);
            // The search for inf" also finds -inf, as only the end of the value is matched.
            EXPECT_FALSE(savedText.containsIgnoreCase("\"nan\"") || savedText.containsIgnoreCase("inf\"")) << savedText;
            Instance b;
            // Set to a different value first, so that the -3 expected below can only come from the
            // saved state.
            setPlain(*b.p, "output.gain", 2.0f);
            b.p->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
            EXPECT_EQ(plainValue(*b.p, "output.gain"), -3.0f);
            EXPECT_EQ(b.name(), "N 2");
        }
}

// ---------------------------------------------------------------------------
// Naming

TEST(Naming, DefaultNames) {
    struct Case {
        const char* name;
        bool isDefault;
    };
    // Together the rows fix the rule: spaces and tabs at the ends do not count, and what remains
    // must be empty, the exact name in this case, or that name, a gap and digits only.
    // "Orvelline3" fails for want of the gap, "Orvelline 3 2" for its second number.
    const Case cases[] = {
        {"", true},
        {"   ", true},
        {"Orvelline", true},
        {" Orvelline ", true},
        {"Orvelline 1", true},
        {"Orvelline 12", true},
        {"Orvelline   7", true},
        {"  Orvelline 3\t", true},
        {"Orvelline 3 2", false},
        {"orvelline 3", false},
        {"ORVELLINE", false},
        {"Orvelline 3a", false},
        {"Orvelline x", false},
        {"Orvelline-3", false},
        {"Orvelline3", false},
        {"Kick", false},
        {"Kick 2", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OrvellineAudioProcessor::isDefaultInstanceName(c.name), c.isDefault) << "'" << c.name << "'";
}

// The host reports track names from its own thread; they are applied on the
// message thread, and only while the name is one the system chose.
TEST(Naming, TheHostsTrackNameIsFollowedOnlyWhileTheNameIsADefaultOne) {
    juce::ScopedJuceInitialiser_GUI juce;
    // Plays the host: the call is made on another thread and joined, so the captured references
    // stay valid, and then the messages are pumped. Before the pump the name may not have been
    // applied yet. An empty optional stands for a host that gives no track name.
    auto fromHost = [](OrvellineAudioProcessor& p, std::optional<juce::String> name) {
        juce::AudioProcessor::TrackProperties props;
        props.name = std::move(name);
        props.colour = juce::Colours::red;
        std::thread host([&] { p.updateTrackProperties(props); });
        host.join();
        orvtest::pumpMessages(200);
    };
    Instance a;
    ASSERT_TRUE(OrvellineAudioProcessor::isDefaultInstanceName(a.name()));
    const auto original = a.name();
    // Neither a blank name nor a missing one may replace the current name.
    fromHost(*a.p, juce::String("   "));
    fromHost(*a.p, std::nullopt);
    EXPECT_EQ(a.name(), original);
    fromHost(*a.p, juce::String("  Bass "));
    EXPECT_EQ(a.name(), "Bass");
    EXPECT_EQ(stateText(*a.p, "instanceName"), "Bass");
    // "Bass" is no longer a default name, so from here on the host's reports are ignored.
    fromHost(*a.p, juce::String("Drums"));
    EXPECT_EQ(a.name(), "Bass");

    // The bare product name counts as a default one.
    Instance b;
    b.p->setInstanceName("Orvelline");
    fromHost(*b.p, juce::String("Drums"));
    EXPECT_EQ(b.name(), "Drums");

    // A name from a restored state is kept.
    Instance c;
    const auto saved = saveState(*a.p);
    // Renamed after the save to free "Bass"; otherwise the restored instance would be called "Bass
    // 2".
    a.p->setInstanceName("Elsewhere");
    c.p->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    ASSERT_EQ(c.name(), "Bass");
    fromHost(*c.p, juce::String("Vox"));
    EXPECT_EQ(c.name(), "Bass");
}

TEST(Naming, ATrackNameArrivingAfterTheProcessorIsGoneIsIgnored) {
    juce::ScopedJuceInitialiser_GUI juce;
    auto gone = std::make_unique<Instance>();
    juce::AudioProcessor::TrackProperties props;
    props.name = juce::String("Late");
    gone->p->updateTrackProperties(props);
    // Destroyed before any messages are pumped, so that a name still waiting to be applied
    // outlives its processor.
    gone.reset();
    Instance next;  // takes the same slot with a default name
    // Pumped while the new instance is alive, so a late name delivered by slot would land on it
    // and show in the checks below.
    orvtest::pumpMessages(200);
    EXPECT_NE(next.name(), "Late");
    EXPECT_TRUE(OrvellineAudioProcessor::isDefaultInstanceName(next.name()));
}

// ---------------------------------------------------------------------------
// Reference choice

TEST(ReferenceChoice, PeerAndSnapshotAreNeverBothChosen) {
    juce::ScopedJuceInitialiser_GUI juce;
    Instance a, peer;
    // Compares each choice in both places, member and tree, and the slot with it. A slot of -1
    // means that no peer is chosen.
    auto check = [&](const char* refPeer, const char* refSnapshot, int32_t slot) {
        EXPECT_EQ(a.p->refPeer, refPeer);
        EXPECT_EQ(stateText(*a.p, "refPeer"), refPeer);
        EXPECT_EQ(a.p->refSnapshot, refSnapshot);
        EXPECT_EQ(stateText(*a.p, "refSnapshot"), refSnapshot);
        EXPECT_EQ(a.p->peerSlot.load(), slot);
    };
    // Named before it is chosen, because the choice is matched by name and must resolve to this
    // slot at once.
    peer.p->setInstanceName("Bus");
    a.p->setReferencePeer("  Bus ");
    check("Bus", "", peer.slot());
    a.p->setReferenceSnapshot(" Ref mix ");  // a snapshot replaces the peer
    check("", "Ref mix", -1);
    a.p->setReferencePeer("Bus");  // a peer replaces the snapshot
    check("Bus", "", peer.slot());
    // An empty peer name clears the choice and its slot; the last steps show the same for an empty
    // snapshot name.
    a.p->setReferencePeer("");
    check("", "", -1);
    a.p->setReferenceSnapshot("Ref mix");
    a.p->setReferenceSnapshot("");
    check("", "", -1);
}

TEST(ReferenceChoice, AStateCarryingBothKeepsOnlyOne) {
    // The stored peer is chosen first; it empties a snapshot the instance had
    // chosen before, so the stored snapshot is read back empty and the peer
    // stays. Without an earlier snapshot, the stored snapshot is chosen next
    // and replaces the peer.
    juce::ScopedJuceInitialiser_GUI juce;
    Instance a, peer;
    peer.p->setInstanceName("Bus");
    juce::ValueTree tree("OrvellineState");
    // Both keys are set by hand, because a processor's own setters clear one when the other is
    // chosen and would not produce such a state.
    tree.setProperty("refPeer", "Bus", nullptr);
    tree.setProperty("refSnapshot", "Ref mix", nullptr);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(*tree.createXml(), block);

    struct Case {
        const char* previousSnapshot;
        const char* refPeer;
        const char* refSnapshot;
        bool peerResolved;
    };
    const Case cases[] = {{"", "", "Ref mix", false}, {"Older", "Bus", "", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.previousSnapshot);
        // Removes what the previous round left. The first case ends with "Ref mix" chosen, which
        // the second must replace with "Older" before it restores the same block.
        a.p->setReferencePeer("");
        a.p->setReferenceSnapshot(c.previousSnapshot);
        a.p->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        EXPECT_EQ(a.p->refPeer, c.refPeer);
        EXPECT_EQ(a.p->refSnapshot, c.refSnapshot);
        EXPECT_EQ(stateText(*a.p, "refPeer"), c.refPeer);
        EXPECT_EQ(stateText(*a.p, "refSnapshot"), c.refSnapshot);
        EXPECT_EQ(a.p->peerSlot.load(), c.peerResolved ? peer.slot() : -1);
    }
}

}  // namespace

// The editor with its real web view (under a virtual display): the options it
// builds (native functions, relays, initialisation value, resource provider),
// the relays' attachments, the window's size and background, the reveal, the
// navigation guard and the tick.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "tests/support/scratch_folder.h"

namespace juce::detail {
// An internal JUCE function that the public headers don't declare, so its signature here has to
// match JUCE's own definition or the test won't link.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

// Gives the tests a way to the editor's internals. It stands outside the unnamed namespace, where
// a class in a header can name it as a friend.
struct OrvellineEditorTestAccess {
    using Editor = OrvellineAudioProcessorEditor;
    static juce::WebBrowserComponent::Options options(Editor& e) { return e.makeOptions(); }
    static Editor::Browser& browser(Editor& e) { return e.browser; }
    static bool timerRunning(Editor& e) { return e.isTimerRunning(); }
    static int timerInterval(Editor& e) { return e.getTimerInterval(); }
    static juce::uint32 lastSpectrumMs(Editor& e) { return e.lastSpectrumMs; }
    static void setRefreshMs(Editor& e, int ms) { e.analyserSettings.refreshMs.store(ms); }
    // Runs one tick directly, without waiting for the editor's timer.
    static void tick(Editor& e) { e.timerCallback(); }
    static juce::Image capture(Editor& e) { return e.captureScreenshot(); }
};

namespace {

using Access = OrvellineEditorTestAccess;
using Editor = OrvellineAudioProcessorEditor;

// Runs the message loop until the condition holds or the time is up.
bool pumpUntil(double ms, const std::function<bool()>& done = {}) {
    const double end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < end) {
        // Checked before each message, so a condition that already holds returns at once without
        // dispatching anything.
        if (done && done()) return true;
        // Handles one message at a time and sleeps for a millisecond only when the queue is empty,
        // so a busy queue isn't slowed down and an idle wait doesn't spin.
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true)) juce::Thread::sleep(1);
    }
    // The condition gets one more look after the time is up, so one met by the very last message
    // still counts. Without a condition the call is a plain wait and returns true.
    return done ? done() : true;
}

// JUCE's initialiser comes first so that it outlives the processor and the editor.
struct EditorFixture : ::testing::Test {
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<OrvellineAudioProcessor> processor = std::make_unique<OrvellineAudioProcessor>();
    std::unique_ptr<Editor> editor;

    void SetUp() override {
        editor.reset(dynamic_cast<Editor*>(processor->createEditor()));
        // A fatal failure in SetUp makes GoogleTest skip the test's body, so the tests can use the
        // editor without checking it for null.
        ASSERT_NE(editor, nullptr) << "createEditor makes the web-view editor";
    }
    // An editor holds a reference to its processor, so it has to go first.
    void TearDown() override {
        editor.reset();
        processor.reset();
    }
    // Nothing is on screen until a test calls this. The ticks do their work only while the editor
    // is showing, so tests of the tick or the page's reveal start here.
    void show() {
        editor->addToDesktop(0);
        editor->setVisible(true);
    }
};

// Names and order both matter: the test below compares this list with the table entry by entry. A
// new native function has to be added here at the same position.
const std::vector<std::string> expectedNativeFunctions = {
    "orvellineGetInfo",        "orvellineSetScope",       "orvellineSetAnalyser",  "orvellineGetPeers",
    "orvellineSetReference",   "orvellineSnapshots",      "orvellineSnapshotCapture", "orvellineSimSnapshots",
    "orvellineSnapshotDelete", "orvellineSnapshotRename", "orvellineSetName",      "orvellineSettings",
    "vornProject",             "orvellineFiles",          "vornChat",              "vornClaudeCode",
    "orvellineDebug",          "orvellineLive",           "orvellineResetStats",   "orvellineKeyCapture",
};

TEST_F(EditorFixture, NativeFunctionsAreRegisteredUnderTheirNamesAndAnswerOnce) {
    std::vector<std::string> tableOrder;
    for (const auto& entry : orvelline::nativeFunctionTable) tableOrder.emplace_back(entry.name);
    EXPECT_EQ(tableOrder, expectedNativeFunctions);

    const auto options = Access::options(*editor);
    const auto& natives = options.getNativeFunctions();
    std::set<std::string> registered;
    // The options keep the functions in a map without the order of registration, so names are
    // compared as a set here; the order was checked on the table above.
    for (const auto& [name, fn] : natives) registered.insert(name.toString().toStdString());
    EXPECT_EQ(registered, std::set<std::string>(expectedNativeFunctions.begin(), expectedNativeFunctions.end()));

    // The var built from this pointer in the argument list owns the object and deletes it with the
    // last reference.
    auto* object = new juce::DynamicObject();
    object->setProperty("action", "status");
    // Three shapes a page might send: nothing, an object with an action, and values of the wrong
    // kind and number. Each function has to answer all of them exactly once.
    const juce::Array<juce::var> argumentCases[] = {{}, {juce::var(object)}, {juce::var(3.5), juce::var("x")}};
    // The info, view-settings, peer, reference, name, reset, key-capture,
    // snapshot, files, assistant settings, Claude Code and project natives
    // answer with their own replies (tests/editor/view_natives_test.cpp,
    // spectrum_event_test.cpp, snapshot_natives_test.cpp,
    // tests/assistant/settings_test.cpp, claude_code_test.cpp,
    // project_native_test.cpp).
    const std::set<std::string> answeredHere = {
        "orvellineGetInfo",        "orvellineSetScope",       "orvellineSetAnalyser",     "orvellineGetPeers",
        "orvellineSetReference",   "orvellineSetName",        "orvellineResetStats",      "orvellineKeyCapture",
        "orvellineSnapshots",      "orvellineSnapshotCapture", "orvellineSimSnapshots",   "orvellineSnapshotDelete",
        "orvellineSnapshotRename", "orvellineFiles",           "orvellineSettings",        "vornClaudeCode",
        "vornProject"};
    for (const auto& entry : orvelline::nativeFunctionTable) {
        SCOPED_TRACE(entry.name);
        const auto it = natives.find(juce::Identifier(entry.name));
        ASSERT_NE(it, natives.end());
        for (const auto& args : argumentCases) {
            int answers = 0;
            juce::var reply;
            // The count is checked straight after the call, so the answer has to come before the
            // call returns and not from a later message.
            it->second(args, [&](juce::var r) {
                ++answers;
                reply = r;
            });
            EXPECT_EQ(answers, 1);
            // For these functions it is enough here that the reply isn't a string, the form in
            // which a missing feature would be reported.
            if (answeredHere.count(entry.name) != 0) {
                EXPECT_FALSE(reply.isString());
                continue;
            }
            // None of these sets the chat: each gets the stored one, none yet.
            if (juce::StringRef(entry.name) == juce::StringRef("vornChat")) {
                // Both checks are needed: an empty var also turns into an empty string, and only
                // isString tells "no chat stored" from "no value at all".
                EXPECT_TRUE(reply.isString() && reply.toString().isEmpty()) << reply.toString();
                continue;
            }
            // The Live native's replies are its own (tests/live/live_native_test.cpp).
            if (juce::StringRef(entry.name) == juce::StringRef("orvellineLive")) continue;
            if (juce::StringRef(entry.name) == juce::StringRef("orvellineDebug")) {
                // None of these is one of its actions (tests/editor/debug_natives_test.cpp).
                EXPECT_TRUE(reply.toString().startsWith("Unknown action: ")) << reply.toString();
                continue;
            }
            ASSERT_TRUE(reply.isString());
            EXPECT_EQ(reply.toString(), orvelline::notInThisBuild(entry));
            EXPECT_TRUE(reply.toString().startsWith("This build of Orvelline does not have "));
            EXPECT_TRUE(reply.toString().endsWith(" yet."));
        }
    }
}

TEST_F(EditorFixture, LiveNativeReachesTheEditorsOwnExperiment) {
    // Kept in a variable because the function table and the iterator below point into it. Looking
    // them up on a temporary would leave them dangling.
    const auto options = Access::options(*editor);
    const auto it = options.getNativeFunctions().find(juce::Identifier("orvellineLive"));
    ASSERT_NE(it, options.getNativeFunctions().end());
    const auto call = [&](const char* action) {
        auto* request = new juce::DynamicObject();
        request->setProperty("action", action);
        request->setProperty("kind", "polarity");
        std::vector<juce::var> replies;
        it->second(juce::Array<juce::var>{juce::var(request)}, [&](juce::var r) { replies.push_back(r); });
        // A lambda that returns a value can't use ASSERT, so a missing reply is recorded here and
        // an empty value is returned in its place.
        EXPECT_EQ(replies.size(), 1u) << action;
        return replies.empty() ? juce::var() : replies.front();
    };
    // The processor has no reference: nothing starts, and the status says why.
    const auto started = call("experiment");
    EXPECT_EQ(started["phase"].toString(), "idle");
    EXPECT_EQ(started["error"].toString(), "Pick a reference first: the experiment measures this track against it.");
    // The status has to repeat the failed start, error included, which shows that both calls
    // reached the same experiment. Compared as text, since two vars holding separate objects are
    // never equal.
    EXPECT_EQ(juce::JSON::toString(call("experimentStatus")), juce::JSON::toString(started));
}

TEST_F(EditorFixture, OptionsCarryTheRelaysTheVersionAndTheResourceProvider) {
    const auto options = Access::options(*editor);
    EXPECT_TRUE(options.getNativeIntegrationsEnabled());
    EXPECT_TRUE(options.keepsPageLoadedWhenBrowserIsHidden());
    EXPECT_EQ(options.getBackend(), juce::WebBrowserComponent::Options::Backend::defaultBackend);
    EXPECT_FALSE(options.getAllowedOrigin().has_value());

    std::map<std::string, std::vector<std::string>> relays;
    std::vector<juce::var> versions;
    // The same name occurs once per relay, so the values are gathered in a list for each name.
    // Their order in the list is the order of registration.
    for (const auto& [name, value] : options.getInitialisationData()) {
        if (name == "orvellineVersion") versions.push_back(value);
        else relays[name.toStdString()].push_back(value.toString().toStdString());
    }
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_TRUE(versions[0].isString());
    // A new version number has to be entered here too.
    EXPECT_EQ(versions[0].toString(), "0.17.0");

    // In registration order: relays 1 to 21, "trouble.cut", "simulate", then
    // the listen and trouble arrays.
    EXPECT_EQ(relays["__juce__sliders"],
              (std::vector<std::string>{"hp.freq", "lp.freq", "band.freq", "band.q", "band.gain", "output.gain",
                                        "xover.low", "xover.high", "xover.gain.low", "xover.gain.mid",
                                        "xover.gain.high"}));
    // The first 21 relays are the 11 sliders, the toggles up to "levelmatch" (7) and the first
    // three combo boxes. Moving one of them in the registration order makes one of these lists
    // differ.
    EXPECT_EQ(relays["__juce__toggles"],
              (std::vector<std::string>{"trainer", "polarity.left", "polarity.right", "xover.solo.low",
                                        "xover.solo.mid", "xover.solo.high", "levelmatch", "listen.sub",
                                        "listen.kickbass", "listen.lowmid", "listen.mid", "listen.presence",
                                        "listen.highs", "listen.air", "trouble.100", "trouble.250", "trouble.500",
                                        "trouble.4k", "trouble.6k"}));
    EXPECT_EQ(relays["__juce__comboBoxes"],
              (std::vector<std::string>{"band.mode", "monitor", "xover.slope", "trouble.cut", "simulate"}));

    const auto provider = options.getResourceProvider();
    ASSERT_TRUE(provider != nullptr);
    const auto page = provider("/");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->mimeType, "text/html");
    // An unknown path gets no answer at all, rather than the page as a fallback.
    EXPECT_FALSE(provider("/elsewhere.html").has_value());
}

// Plays the page's part by sending each relay's event straight to its listener, and checks that
// the parameter of the same name moves and no other does. That catches an attachment tied to the
// wrong parameter.
TEST_F(EditorFixture, EveryRelayMovesItsOwnParameter) {
    const auto options = Access::options(*editor);
    struct Kind {
        const char* prefix;
        juce::var value;  // what the page sends
    };
    std::map<juce::String, float> before;
    for (auto* p : processor->getParameters()) before[dynamic_cast<juce::RangedAudioParameter*>(p)->getParameterID()] = p->getValue();
    // The map is keyed by ID, so two parameters sharing one would make it smaller than 35.
    ASSERT_EQ(before.size(), 35u);

    int relays = 0;
    for (const auto& [eventId, listener] : options.getEventListeners()) {
        const auto id = eventId.toString();
        juce::String parameterId, kind;
        for (const char* prefix : {"__juce__slider", "__juce__toggle", "__juce__comboBox"})
            if (id.startsWith(prefix)) {
                kind = prefix;
                // The rest of the event's name is the parameter's ID: "__juce__slider" has 14
                // characters, so "__juce__sliderhp.freq" gives "hp.freq".
                parameterId = id.substring(static_cast<int>(std::strlen(prefix)));
            }
        // Listeners that don't belong to a relay are passed over.
        if (parameterId.isEmpty()) continue;
        SCOPED_TRACE(id);
        ++relays;
        auto* parameter = processor->parameters.getParameter(parameterId);
        ASSERT_NE(parameter, nullptr);

        auto* event = new juce::DynamicObject();
        event->setProperty("eventType", "valueChanged");
        float expected = 0.0f;
        if (kind == "__juce__slider") {
            // Sliders send the plain value; pick one away from the default.
            const float normalised = parameter->getDefaultValue() < 0.5f ? 0.8f : 0.2f;
            // The normalised target is 0.8 for a default below one half and 0.2 otherwise, so it
            // is at least 0.3 away from the default and a relay that does nothing can't pass.
            const float plain = parameter->convertFrom0to1(normalised);
            event->setProperty("value", plain);
            // The parameter may accept only certain steps. The expected value therefore takes the
            // same way: snapped to a legal value, then turned back into the range 0 to 1.
            expected = parameter->convertTo0to1(parameter->getNormalisableRange().snapToLegalValue(plain));
        } else if (kind == "__juce__toggle") {
            event->setProperty("value", true);
            expected = 1.0f;
        } else {
            event->setProperty("value", 1.0);  // combo boxes send the normalised index: the last choice
            expected = 1.0f;
        }
        // The listener moves the parameter before it returns, so the value can be read on the next
        // line. The var takes ownership of the event.
        listener(juce::var(event));
        EXPECT_NEAR(parameter->getValue(), expected, 1e-4f);

        // No other parameter moved.
        for (auto* other : processor->getParameters()) {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(other);
            if (ranged != parameter) {
                // Compared exactly, without a tolerance: a parameter nobody touched keeps its
                // value to the last bit.
                EXPECT_EQ(other->getValue(), before[ranged->getParameterID()]) << ranged->getParameterID();
            }
        }
        // Parameters aren't set back between rounds, so the moved value becomes the one later
        // rounds compare with.
        before[parameterId] = parameter->getValue();
    }
    // One relay for each of the 35 parameters: 11 sliders, 19 toggles and 5 combo boxes.
    EXPECT_EQ(relays, 35);
}

TEST_F(EditorFixture, OpensAtItsSizeWithItsLimitsOnTheBackground) {
    EXPECT_EQ(editor->getWidth(), 1180);
    EXPECT_EQ(editor->getHeight(), 980);
    EXPECT_TRUE(editor->isResizable());
    auto* limits = editor->getConstrainer();
    ASSERT_NE(limits, nullptr);
    EXPECT_EQ(limits->getMinimumWidth(), 900);
    EXPECT_EQ(limits->getMinimumHeight(), 700);
    EXPECT_EQ(limits->getMaximumWidth(), 2400);
    EXPECT_EQ(limits->getMaximumHeight(), 1800);

    auto& browser = Access::browser(*editor);
    EXPECT_EQ(browser.getParentComponent(), editor.get());
    EXPECT_TRUE(browser.isVisible()) << "the browser is never hidden";
    EXPECT_FALSE(browser.loaded);
    // Until the reveal the web view takes up a single pixel in the corner, which leaves the
    // editor's own background to be seen in place of an unfinished page.
    EXPECT_EQ(browser.getBounds(), juce::Rectangle<int>(0, 0, 1, 1));
    EXPECT_TRUE(browser.isTimerRunning());
    // Two separate timers: the browser's runs out once as the latest moment for the reveal, while
    // the editor's ticks about 30 times a second.
    EXPECT_EQ(browser.getTimerInterval(), 2500);
    EXPECT_TRUE(Access::timerRunning(*editor));
    EXPECT_EQ(Access::timerInterval(*editor), 33);

    const auto snapshot = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    // Both points lie outside the browser's one pixel, so they show what the editor itself paints.
    EXPECT_EQ(snapshot.getPixelAt(600, 500).getARGB(), 0xFF0B1033u);
    EXPECT_EQ(snapshot.getPixelAt(2, 970).getARGB(), 0xFF0B1033u);

    // What the host's resizing is held to.
    const juce::Rectangle<int> screen(0, 0, 8000, 8000);
    // Too small, too large, and within the limits, where the size has to come through unchanged.
    for (const auto& [asked, expected] : {std::pair{juce::Rectangle<int>(0, 0, 500, 300), juce::Rectangle<int>(0, 0, 900, 700)},
                                          std::pair{juce::Rectangle<int>(0, 0, 5000, 5000), juce::Rectangle<int>(0, 0, 2400, 1800)},
                                          std::pair{juce::Rectangle<int>(0, 0, 1500, 1000), juce::Rectangle<int>(0, 0, 1500, 1000)}}) {
        auto bounds = asked;
        // checkBounds changes the rectangle it is given. The last four arguments say which edges
        // are dragged, top, left, bottom, right, so the upper left corner stays at 0, 0. The
        // screen is larger than the maximum and doesn't limit anything itself.
        limits->checkBounds(bounds, editor->getBounds(), screen, false, false, true, true);
        EXPECT_EQ(bounds, expected);
    }
    editor->setSize(1500, 1000);
    EXPECT_EQ(browser.getBounds(), juce::Rectangle<int>(0, 0, 1, 1)) << "still hidden until the reveal";
}

TEST_F(EditorFixture, PageIsRevealedAfterItLoads) {
    show();
    auto& browser = Access::browser(*editor);
    // The reveal waits on a timer that is never longer than the fallback
    // (the wait itself is not timed: a busy machine delays every timer).
    if (!browser.loaded) {
        EXPECT_TRUE(browser.isTimerRunning());
        EXPECT_LE(browser.getTimerInterval(), Editor::revealFallbackMs) << "at the latest after the fallback";
    }
    // The real web view has to start and load here, so the limit is generous; the wait ends as
    // soon as the page is revealed.
    ASSERT_TRUE(pumpUntil(30000, [&] { return browser.loaded; }));
    EXPECT_EQ(browser.getBounds(), editor->getLocalBounds());
    EXPECT_FALSE(browser.isTimerRunning());

    // Before the reveal a new size left the browser at one pixel; from now on each resize has to
    // reach it.
    editor->setSize(1000, 800);
    EXPECT_EQ(browser.getBounds(), juce::Rectangle<int>(0, 0, 1000, 800)) << "the page follows the editor's size";
}

TEST_F(EditorFixture, NavigationOnlyToTheResourceProviderRoot) {
    auto& browser = Access::browser(*editor);
    const auto root = juce::WebBrowserComponent::getResourceProviderRoot();
    // JUCE uses a scheme of its own for this address here and https on Windows, so this check
    // holds for the platform the test runs on.
    EXPECT_EQ(root, "juce://juce.backend/");
    // True lets the page load and false stops it. Only the exact address passes: a sub-page, a
    // query, a fragment, a missing final slash or a scheme in capitals is enough to be refused.
    EXPECT_TRUE(browser.pageAboutToLoad(root));
    for (const auto& url : {root + "index.html", root + "?x", root + "#top", root.dropLastCharacters(1),
                            juce::String("JUCE://juce.backend/"), juce::String("https://juce.backend/"),
                            juce::String("about:blank"), juce::String("https://orvelline.invalid/"),
                            juce::String("file:///etc/passwd"), juce::String()})
        EXPECT_FALSE(browser.pageAboutToLoad(url)) << url;
}

// A bare web view in a parent that counts its layouts: the reveal's timing.
struct Parent : juce::Component {
    int layouts = 0;
    void resized() override { ++layouts; }
};

struct BrowserFixture : ::testing::Test {
    juce::ScopedJuceInitialiser_GUI juce;
    Parent parent;
    // Made with plain options and without an editor. The tests report finished loads by calling
    // pageFinishedLoading themselves, so the timing doesn't depend on a real page.
    std::unique_ptr<Editor::Browser> browser = std::make_unique<Editor::Browser>(juce::WebBrowserComponent::Options{});
    const juce::String root = juce::WebBrowserComponent::getResourceProviderRoot();

    // The count is set back after the browser is added, so a layout caused by adding it isn't
    // taken for a reveal.
    void SetUp() override { parent.addAndMakeVisible(*browser); parent.layouts = 0; }
    // The browser goes while its parent is still there.
    void TearDown() override { browser.reset(); }

    // The argument is a moment on the high-resolution clock, not a duration. The time since then
    // is returned even if the reveal never came, so the caller has to check loaded as well.
    double revealAfter(double sinceMs) {
        pumpUntil(4000, [&] { return browser->loaded; });
        return juce::Time::getMillisecondCounterHiRes() - sinceMs;
    }
};

TEST_F(BrowserFixture, CompletedLoadOfThePageRevealsItAfter120ms) {
    const double start = juce::Time::getMillisecondCounterHiRes();
    browser->pageFinishedLoading(root);
    EXPECT_FALSE(browser->loaded);
    const double took = revealAfter(start);
    EXPECT_TRUE(browser->loaded);
    // The lower bound leaves 10 ms for the timer's inaccuracy. The upper one leaves room for a
    // slow machine but stays well below the 2500 ms fallback, so it was the short wait that ended.
    EXPECT_GE(took, 110.0);
    EXPECT_LT(took, 1000.0);
    EXPECT_EQ(parent.layouts, 1) << "the reveal lays the editor out again";
    EXPECT_FALSE(browser->isTimerRunning());

    // A reload after the reveal changes nothing.
    browser->pageFinishedLoading(root);
    EXPECT_FALSE(browser->isTimerRunning());
    // More than twice the 120 ms wait, so a second reveal would have happened by now and raised
    // the count.
    pumpUntil(300);
    EXPECT_EQ(parent.layouts, 1);
}

TEST_F(BrowserFixture, EachCompletedLoadBeforeTheRevealRestartsTheWait) {
    const double start = juce::Time::getMillisecondCounterHiRes();
    browser->pageFinishedLoading(root);
    // Shorter than the 120 ms wait, so the second load arrives while the first is still pending.
    pumpUntil(80);
    // On a very slow machine the reveal may already have happened; the measurement below would
    // then say nothing.
    ASSERT_FALSE(browser->loaded);
    const double second = juce::Time::getMillisecondCounterHiRes();
    browser->pageFinishedLoading(root);
    revealAfter(start);
    EXPECT_TRUE(browser->loaded);
    // If the second load didn't restart the wait, the reveal would come about 40 ms after it (120
    // - 80), far below this bound.
    EXPECT_GE(juce::Time::getMillisecondCounterHiRes() - second, 110.0);
}

TEST_F(BrowserFixture, OtherCompletedLoadsDoNotCount) {
    for (const auto& url : {juce::String("about:blank"), root + "index.html", juce::String("data:text/plain,x")})
        browser->pageFinishedLoading(url);
    // No timer runs at all, not even the fallback, so nothing is left that could reveal the page
    // later.
    EXPECT_FALSE(browser->isTimerRunning());
    pumpUntil(400);
    EXPECT_FALSE(browser->loaded);
    EXPECT_EQ(parent.layouts, 0);
}

// Scripts and answers beyond ASCII cross the pipe to the web view's process
// whole, and every answer still reaches its own caller: one script holds such
// characters, one answers with them, and a plain one follows.
TEST_F(EditorFixture, ScriptsAndAnswersBeyondAsciiReachTheirCallers) {
    show();
    auto& browser = Access::browser(*editor);
    ASSERT_TRUE(pumpUntil(30000, [&] { return browser.loaded; }));
    // Holds characters of two, three and four UTF-8 bytes. The four-byte one takes two units in
    // JavaScript's strings, so a length counted in characters differs from one counted in bytes or
    // units.
    const auto text = juce::String::fromUTF8("B\xc3\xa4sse \xe2\x9c\x93 \xf0\x9f\x8e\xa7");
    const std::vector<std::pair<juce::String, juce::String>> cases = {
        {"'" + text + "'", text},
        {"String.fromCodePoint(0xe4, 0x2713, 0x1f3a7)", juce::String::fromUTF8("\xc3\xa4\xe2\x9c\x93\xf0\x9f\x8e\xa7")},
        {"'plain'", "plain"},
    };
    // Given its full size up front because each answer is stored by its index, in whatever order
    // the answers arrive.
    std::vector<juce::String> answers(cases.size());
    size_t answered = 0;
    for (size_t i = 0; i < cases.size(); ++i)
        browser.evaluateJavascript(cases[i].first, [&, i](juce::WebBrowserComponent::EvaluationResult r) {
            // A failed script has no result, only an error. Its message is stored as the answer,
            // so the comparison at the end shows what went wrong.
            answers[i] = r.getResult() != nullptr ? r.getResult()->toString() : "error: " + r.getError()->message;
            ++answered;
        });
    // The scripts were all sent without waiting in between, so their answers have to be matched to
    // the right callers. Waiting for the full count also keeps the locals alive while the
    // callbacks write to them.
    ASSERT_TRUE(pumpUntil(10000, [&] { return answered == cases.size(); }))
        << answered << " answers; the first: " << answers[0];
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(answers[i], cases[i].second) << cases[i].first;
}

TEST_F(EditorFixture, TickAveragesHostCostsOnlyWhileShowing) {
    show();
    ASSERT_TRUE(pumpUntil(1000, [&] { return editor->getHostCosts().hostMs > 0.0; }));
    // Roughly nine more ticks at 33 ms, so the averages rest on more than the first one.
    pumpUntil(300);
    const auto costs = editor->getHostCosts();
    EXPECT_GT(costs.hostMs, 0.0);
    EXPECT_GT(costs.hostMetersMs, 0.0);
    // Both values are averages of measured times, so half the part leaves slack where the whole
    // would be too strict.
    EXPECT_GE(costs.hostMs, costs.hostMetersMs * 0.5) << "the whole tick includes the meters step";
    EXPECT_GE(costs.hostPeersMs, 0.0) << "the peer step is measured even with no peer";
    EXPECT_NE(Access::lastSpectrumMs(*editor), 0u) << "the first tick that runs sends a spectrum event";

    editor->setVisible(false);
    // Lets ticks that were already due run out before the values to compare with are read.
    pumpUntil(100);
    const auto hidden = editor->getHostCosts();
    const auto spectrumAt = Access::lastSpectrumMs(*editor);
    pumpUntil(400);
    // Exact equality is right here: an average that gets no new sample doesn't change. In the 400
    // ms before this about twelve ticks would have fallen due.
    EXPECT_EQ(editor->getHostCosts().hostMs, hidden.hostMs) << "nothing runs while the editor is not showing";
    EXPECT_EQ(editor->getHostCosts().hostMetersMs, hidden.hostMetersMs);
    EXPECT_EQ(editor->getHostCosts().hostPeersMs, hidden.hostPeersMs);
    EXPECT_EQ(Access::lastSpectrumMs(*editor), spectrumAt);
}

TEST_F(EditorFixture, SpectrumStepFollowsTheRefreshPeriod) {
    show();
    pumpUntil(200);
    // The ticks are driven here, one after a known pause, so a late timer on a
    // busy machine changes nothing; only the time between them matters.
    auto stepsOver = [&](int ticks, int pauseMs) {
        // Counts the ticks that sent a spectrum event, recognised by the new time stamp. The
        // sleeps block the message thread, so the editor's own timer can't fire in between and
        // every tick counted is one made here. Two events in the same millisecond would count as
        // one, so the caller that expects an event on every tick pauses between them.
        int steps = 0;
        juce::uint32 last = Access::lastSpectrumMs(*editor);
        for (int i = 0; i < ticks; ++i) {
            juce::Thread::sleep(pauseMs);
            Access::tick(*editor);
            if (Access::lastSpectrumMs(*editor) != last) {
                last = Access::lastSpectrumMs(*editor);
                ++steps;
            }
        }
        return steps;
    };
    Access::setRefreshMs(*editor, 1000);
    // Slightly longer than the period, so the next tick is due whenever the last event was sent.
    juce::Thread::sleep(1010);
    EXPECT_EQ(stepsOver(1, 0), 1) << "a period has passed";
    // Eight pauses of 40 ms make 320 ms, well within the 1000 ms period on all but a badly delayed
    // machine.
    EXPECT_EQ(stepsOver(8, 40), 0) << "nothing before the period is over";
    juce::Thread::sleep(1000);
    EXPECT_EQ(stepsOver(1, 0), 1);

    Access::setRefreshMs(*editor, 16);
    // Each 20 ms pause is longer than the 16 ms period, so no tick may be skipped.
    EXPECT_EQ(stepsOver(10, 20), 10) << "every tick once 16 ms have passed";
}

// One processor outlives four editors in a row, as in a host where the window is opened and
// closed.
TEST(EditorLifecycle, OpensAndClosesRepeatedly) {
    juce::ScopedJuceInitialiser_GUI juce;
    OrvellineAudioProcessor processor;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Unlike createEditor, this call also records the editor as the processor's active one.
        // The caller still owns it.
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(processor.getActiveEditor(), editor.get());
        editor->addToDesktop(0);
        editor->setVisible(true);
        // Rounds 0 and 2 run for 600 ms; rounds 1 and 3 close after 50 ms, when the web view may
        // still be starting.
        pumpUntil(round % 2 == 0 ? 600 : 50);
        editor.reset();
        // The editor's destructor has to report back to the processor, or the next round would be
        // given a pointer to a deleted editor.
        EXPECT_EQ(processor.getActiveEditor(), nullptr);
    }
}

}  // namespace

namespace {

// The dump through the editor's own table, in a fresh HOME: the screenshot is
// what the screen shows over the editor's window, and a window that is not on
// screen gives none.
TEST_F(EditorFixture, DumpCapturesTheWindowOnlyWhileItIsOnScreen) {
    orvtest::ScratchFolder home("home");
    ASSERT_TRUE(home.ok());
    // Both values are copied before the environment is changed, so they can be put back at the
    // end.
    const juce::String oldHome = juce::SystemStats::getEnvironmentVariable("HOME", {});
    const juce::String oldXdg = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    setenv("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
    // By the XDG rules this variable replaces $HOME/.config when it is set, so without it only
    // HOME decides where configuration goes.
    unsetenv("XDG_CONFIG_HOME");

    const auto options = Access::options(*editor);
    const auto& natives = options.getNativeFunctions();
    const auto it = natives.find(juce::Identifier("orvellineDebug"));
    ASSERT_NE(it, natives.end());
    // Distinct colours in a sampled grid of an image.
    auto colourCount = [](const juce::Image& image) {
        // Looks at every seventh pixel both ways: 169 by 140 points at 1180 by 980, enough to tell
        // a drawn page from a blank one without reading them all. A null image has no pixels and
        // gives 0.
        std::set<juce::uint32> colours;
        for (int y = 0; y < image.getHeight(); y += 7)
            for (int x = 0; x < image.getWidth(); x += 7) colours.insert(image.getPixelAt(x, y).getARGB());
        return colours.size();
    };
    auto dump = [&] {
        auto* args = new juce::DynamicObject();
        args->setProperty("action", "dump");
        juce::var reply;
        it->second({juce::var(args)}, [&](juce::var r) { reply = r; });
        return reply;
    };

    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool screenshot;
    };
    // The cases build on each other and have to run in this order: the editor starts off the
    // desktop, the second case shows it and the third hides it again.
    const Case cases[] = {
        {"not on the desktop", [] {}, false},
        {"on screen", [&] {
             show();
             // A loaded page needn't have been painted yet. The wait after this one therefore
             // captures the window again and again until more than eight colours appear.
             pumpUntil(6000, [&] { return Access::browser(*editor).loaded; });
             // Until the page has drawn into the window.
             pumpUntil(20000, [&] { return colourCount(Access::capture(*editor)) > 8; });
         }, true},
        {"hidden (unmapped)", [&] {
             editor->setVisible(false);
             // Gives the window system time to take the window off the screen before the dump asks
             // for a picture.
             pumpUntil(300);
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        const auto reply = dump();
        ASSERT_TRUE(bool(reply["ok"])) << juce::JSON::toString(reply);
        EXPECT_EQ(bool(reply["screenshot"]), c.screenshot);
        const juce::File dir(reply["dir"].toString());
        const auto png = dir.getChildFile("screenshot.png");
        EXPECT_EQ(png.existsAsFile(), c.screenshot);
        const auto files = *reply["files"].getArray();
        // state.json and trace.txt are there in any case; screenshot.png is the third.
        EXPECT_EQ(files.size(), c.screenshot ? 3 : 2);
        if (c.screenshot) {
            const auto image = juce::ImageFileFormat::loadFrom(png);
            ASSERT_TRUE(image.isValid());
            // One image pixel for each unit of the editor's size, so the picture covers the whole
            // window and nothing beyond it.
            EXPECT_EQ(image.getWidth(), editor->getWidth());
            EXPECT_EQ(image.getHeight(), editor->getHeight());
            // Not a blank read: the page's own pixels are there, not only one colour.
            EXPECT_GT(colourCount(image), 8u);
            // The picture has to be opaque even though the image format can hold transparency.
            EXPECT_EQ(image.getPixelAt(5, 5).getAlpha(), 255);
        }
        // Dump folders are named by the second, so the next case could land in the same one.
        // Removing it keeps this case's screenshot.png from being found there.
        dir.deleteRecursively();
    }
    setenv("HOME", oldHome.toRawUTF8(), 1);
    // Set again only if it held something before; a variable that was unset stays unset.
    if (oldXdg.isNotEmpty()) setenv("XDG_CONFIG_HOME", oldXdg.toRawUTF8(), 1);
}

}  // namespace

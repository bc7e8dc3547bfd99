/*
 * Walks an open editor's web page through a timed check and appends what it sees to a file, but
 * only when ORVELLINE_GUI_PROBE names that file. Each editor gets a Run, held in a map under the
 * editor's address until the editor goes. A Run is a state machine on a 100 ms timer: a tick acts
 * on the current step, often by evaluating a script, and the busy flag holds further ticks back
 * until the answer arrives and perhaps moves the step on. After the page check come the optional
 * steps from a second file.
 */
#include "editor/GuiProbe.h"

#include "processor/PluginProcessor.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace orvelline::probe {
namespace {

// The environment is read once, on the first call, so later changes to it have no effect. A
// relative path is taken from the working directory; null means the probe is off.
const juce::File* probeFile() {
    static const std::unique_ptr<juce::File> file = [] {
        const auto path = juce::SystemStats::getEnvironmentVariable("ORVELLINE_GUI_PROBE", {});
        if (path.isEmpty()) return std::unique_ptr<juce::File>();
        return std::make_unique<juce::File>(juce::File::getCurrentWorkingDirectory().getChildFile(path));
    }();
    return file.get();
}

// What the page shows, as one JSON text.
constexpr const char* readPageScript =
    "JSON.stringify({"
    "href: location.href, title: document.title,"
    "version: document.getElementById('orv-version')?.textContent ?? null,"
    "info: document.getElementById('orv-info')?.textContent ?? null,"
    "gain: document.getElementById('orv-output-gain')?.textContent ?? null,"
    "meters: document.getElementById('orv-meters')?.textContent ?? null,"
    "spectrum: document.getElementById('orv-spectrum')?.textContent ?? null,"
    "rendered: (document.getElementById('root')?.childElementCount ?? 0) > 0,"
    "juce: typeof window.__JUCE__ !== 'undefined'})"
    // ASCII only, as every event is (an unpatched JUCE's pipe loses an answer
    // with other characters).
    ".replace(/[\\u0080-\\uffff]/g, (c) => '\\\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'))";

// Moves the page's output-gain slider the way a user's input does.
constexpr const char* movePageSliderScript =
    "(() => { const input = document.getElementById('orv-output-gain-input');"
    "if (!input || input.disabled) return 'no slider';"
    "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '0.75');"
    "input.dispatchEvent(new Event('input', { bubbles: true })); return 'moved'; })()";

// Further steps a GUI test asks for (ORVELLINE_GUI_STEPS names a file), run
// after the page check, one a line:
//   js <seconds> <script>  evaluated every 100 ms until its answer starts with
//                          "ok", noted as "step <n> <answer>", or noted as
//                          "step <n> failed <last answer>" after the seconds
//   param <id>             notes "param <id> <value>" in the parameter's units
//   set <id> <value>       sets the parameter to the value in its units, as a
//                          host does, and notes "set <id> <value>"
//   wait <seconds> <file>  waits until the file exists (the test made it), noted
//                          as "step <n> ok waited" or "step <n> failed waiting"
struct ExtraStep {
    enum class Kind { script, param, set, wait };
    Kind kind = Kind::param;
    // Counted in tries about 100 ms apart, not in seconds.
    int limitPolls = 0;
    // The script, the parameter id or the file to wait for, depending on kind.
    juce::String text;
    float value = 0.0f;
};

// A line with an unknown first word, or a blank one, is dropped, and the step numbers in the notes
// count only the lines kept.
std::vector<ExtraStep> extraSteps() {
    const auto path = juce::SystemStats::getEnvironmentVariable("ORVELLINE_GUI_STEPS", {});
    std::vector<ExtraStep> steps;
    if (path.isEmpty()) return steps;
    juce::StringArray lines;
    juce::File::getCurrentWorkingDirectory().getChildFile(path).readLines(lines);
    for (const auto& line : lines) {
        // For "js 5 f(1, 2)", kind is "js", rest is "5 f(1, 2)", first is "5" and after is "f(1,
        // 2)", with its spaces intact.
        const auto kind = line.upToFirstOccurrenceOf(" ", false, false);
        const auto rest = line.fromFirstOccurrenceOf(" ", false, false);
        const auto first = rest.upToFirstOccurrenceOf(" ", false, false);
        const auto after = rest.fromFirstOccurrenceOf(" ", false, false);
        // "2.5" gives 25 tries. Zero or a text that is no number still gives one, so each step is
        // tried at least once.
        const auto polls = juce::jmax(1, static_cast<int>(first.getDoubleValue() * 10.0));
        if (kind == "js") {
            steps.push_back({ExtraStep::Kind::script, polls, after});
        } else if (kind == "param") {
            steps.push_back({ExtraStep::Kind::param, 1, rest.trim()});
        } else if (kind == "set") {
            steps.push_back({ExtraStep::Kind::set, 1, first, after.getFloatValue()});
        } else if (kind == "wait") {
            steps.push_back({ExtraStep::Kind::wait, polls, after.trim()});
        }
    }
    return steps;
}

// Chooses Block 4096 on the page's Spectrum pane the way a user does: opens
// the settings row first when the Block choice is not showing.
constexpr const char* chooseBlockScript =
    "(() => { const pane = document.querySelector('.pane--spectrum');"
    "if (!pane) return 'no pane';"
    "const group = pane.querySelector('[role=\"radiogroup\"][aria-label=\"Block\"]');"
    "if (group) { const b = [...group.querySelectorAll('[role=\"radio\"]')].find((r) => r.textContent === '4096');"
    "  if (!b) return 'no 4096'; b.click(); return 'chosen'; }"
    "const settings = [...pane.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Settings');"
    "if (!settings) return 'no settings'; settings.click(); return 'opened'; })()";

// Holds references to the browser and the processor without owning them, so it must be gone before
// they are: a tick uses both.
class Run final : private juce::Timer {
public:
    // The interval every poll count below is based on: 10 polls are one second.
    Run(juce::WebBrowserComponent& b, juce::AudioProcessor& p) : browser(b), processor(p) { startTimer(100); }
    ~Run() override { stopTimer(); }

private:
    // The time-out note prints a step as its position here (waitReveal is 0, waitParameter 3), so
    // reordering changes what those notes mean.
    enum class Step { waitReveal, readPage, movePage, waitParameter, moveParameter, waitPage, navigate, waitNavigation,
                      startKey, waitKey, bigBlock, oddName, panesScene, panesBlock, settle, extra, done };

    // Gives null for an unknown id and for a parameter without a range; callers have to check.
    juce::RangedAudioParameter* parameter(const juce::String& id) const {
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p); ranged && ranged->getParameterID() == id)
                return ranged;
        return nullptr;
    }
    juce::RangedAudioParameter* outputGain() const { return parameter("output.gain"); }
    // With ORVELLINE_GUI_PROBE_KEY=<scene> the check then plays that test
    // scene and runs a key capture from the page.
    static int keyScene() { return juce::SystemStats::getEnvironmentVariable("ORVELLINE_GUI_PROBE_KEY", "0").getIntValue(); }
    // With ORVELLINE_GUI_PROBE_SCENE=<scene> that test scene plays from the
    // page's reveal on (a restored state always brings the scenes back off).
    static int startScene() { return juce::SystemStats::getEnvironmentVariable("ORVELLINE_GUI_PROBE_SCENE", "0").getIntValue(); }
    // With ORVELLINE_GUI_PROBE_PANES=<scene> the check then plays that test
    // scene, chooses Block 4096 on the page's Spectrum pane and reads its
    // legend; the scene keeps playing after the probe is done.
    static int panesScene() { return juce::SystemStats::getEnvironmentVariable("ORVELLINE_GUI_PROBE_PANES", "0").getIntValue(); }
    // Takes the scene in the parameter's own units. The gesture around the change lets a host
    // treat it as one user edit.
    void setScene(float scene) {
        if (auto* p = parameter("simulate")) {
            p->beginChangeGesture();
            p->setValueNotifyingHost(p->convertTo0to1(scene));
            p->endChangeGesture();
        }
    }

    // The page check is over: once the page has settled (what the check
    // changed is back, so the header keeps its place) it is read once more,
    // then the further steps, if any, come next.
    void checkDone() { advance(Step::settle); }

    void settled() {
        note("probe done");
        // The steps file is read only now, after the page check, and a run that timed out never
        // gets here.
        steps = extraSteps();
        advance(steps.empty() ? Step::done : Step::extra);
    }

    // A step's script goes with every character beyond ASCII as a \u escape
    // (an unpatched JUCE's web-view pipe carries only ASCII whole), its answer
    // comes back the same way, and the note holds the answer's own characters
    // again.
    static juce::String asciiScript(const juce::String& text) {
        // Rebuilds the script character by character. The escapes mean the same inside the
        // script's string literals, so the page sees the original text.
        juce::String out;
        for (auto p = text.getCharPointer(); !p.isEmpty();) {
            const auto c = p.getAndAdvance();
            if (c < 128) {
                out += juce::String::charToString(c);
                continue;
            }
            auto unit = [&out](juce::uint32 u) { out += "\\u" + juce::String::toHexString(static_cast<int>(u)).paddedLeft('0', 4); };
            // Needs a surrogate pair: 1D11E less 10000 is D11E, which splits into d834 and dd1e.
            if (c > 0xffff) {
                unit(0xd800 + ((c - 0x10000) >> 10));
                unit(0xdc00 + ((c - 0x10000) & 0x3ff));
            } else {
                unit(c);
            }
        }
        // The script is passed as a function's argument, so a step must be a single expression,
        // without a closing semicolon. An answer that is not a string passes through unchanged.
        return "((a) => typeof a === 'string' ? a.replace(/[^\\x00-\\x7f]/g, (c) => '\\\\u' + "
               "c.charCodeAt(0).toString(16).padStart(4, '0')) : a)(" + out + ")";
    }
    static juce::String unescapeAnswer(const juce::String& text) {
        // Gathers UTF-16 units rather than characters, so two escapes that form a surrogate pair
        // join into one character again.
        std::u16string units;
        for (int i = 0; i < text.length(); ++i) {
            // The last digit sits at i + 5 and must lie inside the text. Anything short of four
            // hex digits is kept as ordinary characters.
            if (text[i] == '\\' && i + 5 < text.length() && text[i + 1] == 'u'
                && text.substring(i + 2, i + 6).containsOnly("0123456789abcdefABCDEF") && text.substring(i + 2, i + 6).length() == 4) {
                units.push_back(static_cast<char16_t>(text.substring(i + 2, i + 6).getHexValue32()));
                // Together with the loop's own increment this passes all six characters of the
                // escape.
                i += 5;
            } else {
                const auto c = static_cast<juce::uint32>(text[i]);
                if (c > 0xffff) {
                    units.push_back(static_cast<char16_t>(0xd800 + ((c - 0x10000) >> 10)));
                    units.push_back(static_cast<char16_t>(0xdc00 + ((c - 0x10000) & 0x3ff)));
                } else {
                    units.push_back(static_cast<char16_t>(c));
                }
            }
        }
        // The pointer carries no length, so the String constructor reads up to this zero.
        units.push_back(0);
        return juce::String(juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(units.data())));
    }

    // Runs once per tick and handles at most one step each time. nextStep moves on after a failure
    // too, so one failed step doesn't stop those after it.
    void runExtra() {
        if (nextStep >= steps.size()) {
            note("steps done");
            advance(Step::done);
            return;
        }
        const auto& s = steps[nextStep];
        const auto n = juce::String(static_cast<int>(nextStep) + 1);
        if (s.kind == ExtraStep::Kind::param) {
            const auto* p = parameter(s.text);
            note("param " + s.text + " " + (p ? juce::String(p->convertFrom0to1(p->getValue()), 3) : juce::String("missing")));
            ++nextStep;
            extraPolls = 0;
            return;
        }
        if (s.kind == ExtraStep::Kind::set) {
            auto* p = parameter(s.text);
            if (p != nullptr) {
                p->beginChangeGesture();
                p->setValueNotifyingHost(p->convertTo0to1(s.value));
                p->endChangeGesture();
            }
            // Reads the parameter back instead of repeating s.value, so the note shows any
            // clamping or rounding its range applied.
            note("set " + s.text + " " + (p ? juce::String(p->convertFrom0to1(p->getValue()), 3) : juce::String("missing")));
            ++nextStep;
            extraPolls = 0;
            return;
        }
        if (s.kind == ExtraStep::Kind::wait) {
            const bool there = juce::File::getCurrentWorkingDirectory().getChildFile(s.text).exists();
            // Returning without moving nextStep means another look on the next tick. With a limit
            // of 20, the 20th look that finds nothing is noted as failed.
            if (!there && ++extraPolls < s.limitPolls) return;
            note("step " + n + (there ? " ok waited" : " failed waiting"));
            ++nextStep;
            extraPolls = 0;
            return;
        }
        // n is copied because the answer comes after this call has returned. steps[nextStep] is
        // still the same step then, as busy keeps other ticks out.
        evaluate(asciiScript(s.text), [this, n](const juce::String& raw) {
            const auto answer = unescapeAnswer(raw);
            const auto& current = steps[nextStep];
            if (answer.startsWith("ok")) {
                note("step " + n + " " + answer);
            } else if (++extraPolls >= current.limitPolls) {
                note("step " + n + " failed " + answer);
            } else {
                // Neither done nor out of tries: nextStep stays, and the next tick evaluates the
                // script again.
                return;
            }
            ++nextStep;
            extraPolls = 0;
        });
    }

    void evaluate(const juce::String& script, std::function<void(const juce::String&)> then) {
        busy = true;
        // The answer can arrive after this Run is destroyed. The weak pointer is therefore tested
        // before anything reached through this is touched.
        browser.evaluateJavascript(script, [alive = std::weak_ptr<int>(token), this, then](juce::WebBrowserComponent::EvaluationResult r) {
            if (alive.expired()) return;
            // Cleared before then() runs, because then() may itself call evaluate() and set it
            // again.
            busy = false;
            // Errors reach the same callback as a text starting "error: ". The callbacks look for
            // particular answers, so an error usually leaves the step to be tried again.
            if (const auto* value = r.getResult()) then(value->toString());
            else then("error: " + (r.getError() ? r.getError()->message : juce::String("unknown")));
        });
    }

    // Every step starts with polls at 0, which makes the limits and delays below count from its
    // own start.
    void advance(Step next) { step = next; polls = 0; }

    void timerCallback() override {
        // Ticks that pass while an answer is pending are not counted, so polls measures only ticks
        // that did some work.
        if (busy) return;
        // Taken before the count below: the extra steps have their own limits and may run longer
        // than 15 s.
        if (step == Step::extra) {
            runExtra();
            return;
        }
        if (++polls > 150) {  // 15 s in one step
            note("probe failed: step " + juce::String(static_cast<int>(step)) + " timed out");
            // The switch below then lands on done in this same tick and stops the timer, leaving
            // out the remaining checks and the extra steps.
            advance(Step::done);
        }
        switch (step) {
            case Step::waitReveal:
                // A browser one pixel wide or high counts as not yet shown.
                if (browser.getWidth() > 1 && browser.getHeight() > 1) {
                    note("probe browser " + juce::String(browser.getWidth()) + "x" + juce::String(browser.getHeight()));
                    if (startScene() > 0) setScene(static_cast<float>(startScene()));
                    advance(Step::readPage);
                }
                break;
            case Step::readPage:
                evaluate(readPageScript, [this](const juce::String& page) {
                    const auto parsed = juce::JSON::parse(page);
                    const auto info = parsed.getProperty("info", {}).toString();
                    // An info text that is empty or starts with "Asking" leaves the step as it is,
                    // and the page is read again on the next tick.
                    if (info.isNotEmpty() && !info.startsWith("Asking")) {
                        note("page " + page);
                        advance(Step::movePage);
                    }
                });
                break;
            case Step::movePage:
                // Noted before the slider moves, as the normalised 0 to 1 value, so that it can be
                // put back after the navigation step.
                if (auto* p = outputGain()) originalGain = p->getValue();
                evaluate(movePageSliderScript, [this](const juce::String& result) {
                    if (result == "moved") {
                        note("page slider moved");
                        advance(Step::waitParameter);
                    }
                });
                break;
            case Step::waitParameter:
                // The slider's 0.75 has to arrive as 12 dB. The tolerance absorbs rounding in the
                // conversion from the normalised value.
                if (auto* p = outputGain(); p != nullptr && std::abs(p->convertFrom0to1(p->getValue()) - 12.0f) < 0.05f) {
                    note("parameter output.gain " + juce::String(p->convertFrom0to1(p->getValue()), 1) + " dB from the page");
                    advance(Step::moveParameter);
                }
                break;
            case Step::moveParameter:
                if (auto* p = outputGain()) {
                    p->beginChangeGesture();
                    // The other direction: a host-side change to a value the page has not just
                    // set, so the page can only show it by following the parameter.
                    p->setValueNotifyingHost(p->convertTo0to1(-6.5f));
                    p->endChangeGesture();
                    note("parameter output.gain set to -6.5 dB");
                    advance(Step::waitPage);
                }
                break;
            case Step::waitPage:
                evaluate(readPageScript, [this](const juce::String& page) {
                    // Compares the page's own wording, so a change to how it formats the gain
                    // makes this step time out.
                    if (juce::JSON::parse(page).getProperty("gain", {}).toString() == "-6.5 dB") {
                        note("page shows " + page);
                        advance(Step::navigate);
                    }
                });
                break;
            case Step::navigate:
                // Two attempts in one script: a page under the resource root at once, then an
                // outside address 300 ms later. The closing text is the answer, so the evaluation
                // need not wait for the second.
                evaluate("location.href = " + (juce::WebBrowserComponent::getResourceProviderRoot() + "elsewhere.html").quoted() +
                             "; setTimeout(() => { location.href = 'https://orvelline.invalid/'; }, 300); 'navigating'",
                         [this](const juce::String&) {
                             note("page asked to navigate away");
                             advance(Step::waitNavigation);
                         });
                break;
            case Step::waitNavigation:
                if (polls >= 20)  // 2 s for both attempts to be decided
                    evaluate(readPageScript, [this](const juce::String& page) {
                        // Nothing is judged here. The href in the noted page tells the reader
                        // whether either attempt got through.
                        note("after navigation " + page);
                        // The check leaves the output gain as it found it.
                        if (auto* p = outputGain(); p != nullptr && originalGain >= 0.0f) {
                            p->beginChangeGesture();
                            p->setValueNotifyingHost(originalGain);
                            p->endChangeGesture();
                        }
                        // The key check comes first and returns, so with both variables set the
                        // panes check is not run.
                        if (keyScene() > 0) {
                            advance(Step::startKey);
                            return;
                        }
                        if (panesScene() > 0) {
                            advance(Step::panesScene);
                            return;
                        }
                        checkDone();
                    });
                break;
            case Step::panesScene:
                // Repeated on every tick of this step, so the scene is also set again if something
                // switched it off meanwhile.
                setScene(static_cast<float>(panesScene()));
                // From 2 s on, the page is read every half second, at polls 20, 25 and so on.
                if (polls >= 20 && polls % 5 == 0)  // 2 s of the scene, then until the Block choice is made
                    evaluate(readPageScript, [this](const juce::String& page) {
                        if (!page.startsWith("{")) return;
                        // A second evaluation inside the first one's answer. page is copied so
                        // that it can be noted once the click has worked, showing the page as it
                        // was before.
                        evaluate(chooseBlockScript, [this, page](const juce::String& result) {
                            if (result == "opened") return;  // the choice shows on the next poll
                            note("page playing " + page);
                            note("block on the page: " + result);
                            note("sample rate " + juce::String(processor.getSampleRate(), 0));
                            // Any other answer, such as "no pane", has been noted already and ends
                            // the panes check early.
                            if (result == "chosen") {
                                advance(Step::panesBlock);
                                return;
                            }
                            checkDone();
                        });
                    });
                break;
            case Step::panesBlock:
                if (polls % 5 == 0)
                    evaluate(readPageScript, [this](const juce::String& page) {
                        // The spectrum element's text is itself JSON, carried as a string in the
                        // page's JSON, hence the two parses.
                        const auto spectrum = juce::JSON::parse(juce::JSON::parse(page).getProperty("spectrum", {}).toString());
                        // After 10 s the page is noted whatever its legend says, ahead of the 15 s
                        // limit that would end the whole probe.
                        if (!spectrum.getProperty("legend", {}).toString().startsWith("4096 ") && polls < 100) return;
                        note("page block " + page);
                        checkDone();
                    });
                break;
            case Step::startKey:
                setScene(static_cast<float>(keyScene()));
                // Both outcomes leave this step, so the button is clicked only once.
                if (polls >= 10)  // 1 s of the scene before the capture starts
                    evaluate("document.getElementById('orv-key-capture')"
                             " ? (document.getElementById('orv-key-capture').click(), 'started') : 'no button'",
                             [this](const juce::String& result) {
                                 note("key capture from the page: " + result);
                                 if (result == "started") advance(Step::waitKey);
                                 else checkDone();
                             });
                break;
            case Step::waitKey:
                if (polls % 5 == 0)
                    evaluate(readPageScript, [this](const juce::String& page) {
                        const auto spectrum = juce::JSON::parse(juce::JSON::parse(page).getProperty("spectrum", {}).toString());
                        const auto key = spectrum.getProperty("key", {});
                        // Started (the first events after the request carry it) and finished.
                        if (static_cast<bool>(key.getProperty("capturing", false))) sawCapturing = true;
                        if (sawCapturing && !static_cast<bool>(key.getProperty("capturing", true))) {
                            note("page after key " + page);
                            // Then the largest spectrum event: 65536 points.
                            evaluate("window.__JUCE__.backend.emitEvent('__juce__invoke', {name: 'orvellineSetAnalyser',"
                                     " params: [{block: 65536}], resultId: 9000001}); 'asked'",
                                     [this](const juce::String&) { advance(Step::bigBlock); });
                        }
                    });
                break;
            case Step::bigBlock:
                if (polls >= 30 && polls % 5 == 0)  // 3 s at 65536 points, then until the page answers
                    evaluate(readPageScript, [this](const juce::String& page) {
                        // An error text doesn't start with a brace; the page is then asked again
                        // half a second later.
                        if (!page.startsWith("{")) return;
                        note("page large " + page);
                        // The scene has served its purpose, so it is switched off before the
                        // remaining steps.
                        setScene(0.0f);
                        // Then a reference name beyond ASCII, which every meters event
                        // carries (set here: the page's calls cannot carry one).
                        if (auto* p = dynamic_cast<OrvellineAudioProcessor*>(&processor))
                            p->setReferencePeer(juce::String::fromUTF8("B\xc3\xa4sse \xe2\x9c\x93"));
                        evaluate("window.__JUCE__.backend.emitEvent('__juce__invoke', {name: 'orvellineSetAnalyser',"
                                 " params: [{block: 8192}], resultId: 9000002}); 'asked'",
                                 [this](const juce::String&) { advance(Step::oddName); });
                    });
                break;
            case Step::oddName:
                // Exact matches work because polls rises by one per counted tick and stands still
                // while an answer is pending. For the same reason the callback can still tell from
                // polls which of the two reads it belongs to.
                if (polls == 10 || polls == 30)  // 1 s and 3 s after the rename
                    evaluate(readPageScript, [this](const juce::String& page) {
                        if (!page.startsWith("{")) return;
                        note((polls < 30 ? "page named " : "page named later ") + page);
                        if (polls < 30) return;
                        // Takes the test name away again before the page settles.
                        if (auto* p = dynamic_cast<OrvellineAudioProcessor*>(&processor)) p->setReferencePeer({});
                        checkDone();
                    });
                break;
            case Step::settle:
                if (polls >= 10)  // 1 s
                    evaluate(readPageScript, [this](const juce::String& page) {
                        note("page settled " + page);
                        settled();
                    });
                break;
            case Step::extra:
                // Handled before the switch; listed so that the switch names every step.
                break;
            case Step::done:
                // Only the timer ends here. The Run itself stays in the map until its editor is
                // destroyed.
                stopTimer();
                break;
        }
    }

    juce::WebBrowserComponent& browser;
    juce::AudioProcessor& processor;
    Step step = Step::waitReveal;
    int polls = 0;
    bool busy = false;
    // Normalised 0 to 1 once recorded; the negative start value means there is nothing to restore.
    float originalGain = -1.0f;
    bool sawCapturing = false;
    std::vector<ExtraStep> steps;
    size_t nextStep = 0;
    int extraPolls = 0;
    // Never read for its value. It dies with the Run, which is how a late answer learns that the
    // Run is gone.
    std::shared_ptr<int> token = std::make_shared<int>(0);
};

// Several editors may be open at once, each with its own Run under its own address.
std::map<juce::Component*, std::unique_ptr<Run>>& runs() {
    static std::map<juce::Component*, std::unique_ptr<Run>> map;
    return map;
}

}  // namespace

bool enabled() { return probeFile() != nullptr; }

// Does nothing when the probe is off. Lines are appended after a millisecond counter, as in "81250
// probe done", so differences between lines give durations but not the time of day.
void note(const juce::String& line) {
    if (const auto* file = probeFile())
        file->appendText(juce::String(juce::Time::getMillisecondCounter()) + " " + line + "\n", false, false, "\n");
}

// The check starts here, on the new Run's first tick, which still waits until the browser has a
// real size.
void editorCreated(juce::Component& editor, juce::WebBrowserComponent& browser, juce::AudioProcessor& processor) {
    if (!enabled()) return;
    note("editor created " + juce::String(editor.getWidth()) + "x" + juce::String(editor.getHeight()));
    runs()[&editor] = std::make_unique<Run>(browser, processor);
}

void editorDestroyed(juce::Component& editor) {
    if (!enabled()) return;
    // Destroying the Run stops its timer and expires its token, so neither a tick nor a late
    // answer can use the browser afterwards.
    runs().erase(&editor);
    note("editor destroyed");
}

}  // namespace orvelline::probe

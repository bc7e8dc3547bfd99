// The debug dump at the editor's largest size (2400 x 1800), screen capture
// and PNG encoding included, against encoding the same image as PNG alone.
// Run by hand under a screen large enough:
//   ORVELLINE_XVFB_SCREEN=2560x1920x24 scripts/with-xvfb.sh build/bench/debug_dump_bench
#include <juce_gui_extra/juce_gui_extra.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

extern "C" int juce_gtkWebkitMain(int argc, const char* const* argv);

namespace juce::detail {
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

struct OrvellineEditorTestAccess {
    using Editor = OrvellineAudioProcessorEditor;
    static Editor::Browser& browser(Editor& e) { return e.browser; }
    static juce::var dump(Editor& e) { return e.debugNatives.writeDebugDump({}); }
    static juce::Image capture(Editor& e) { return e.captureScreenshot(); }
};

namespace {

void pump(double ms, const std::function<bool()>& done = {}) {
    const double end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < end && !(done && done()))
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true)) juce::Thread::sleep(1);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--juce-gtkwebkitfork-child") == 0)
        return juce_gtkWebkitMain(argc, const_cast<const char* const*>(argv));
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    using Access = OrvellineEditorTestAccess;
    juce::ScopedJuceInitialiser_GUI gui;
    auto processor = std::make_unique<OrvellineAudioProcessor>();
    std::unique_ptr<OrvellineAudioProcessorEditor> editor(
        dynamic_cast<OrvellineAudioProcessorEditor*>(processor->createEditor()));
    editor->setSize(OrvellineAudioProcessorEditor::maxWidth, OrvellineAudioProcessorEditor::maxHeight);
    editor->addToDesktop(0);
    editor->setVisible(true);
    pump(10000, [&] { return Access::browser(*editor).loaded; });
    pump(1500);

    const auto image = Access::capture(*editor);
    std::printf("capture %dx%d\n", image.getWidth(), image.getHeight());
    if (!image.isValid()) return 1;

    constexpr int runs = 9;
    std::vector<double> dumpMs, pngMs, captureMs;
    for (int i = 0; i < runs; ++i) {
        auto t0 = juce::Time::getMillisecondCounterHiRes();
        const auto reply = Access::dump(*editor);
        dumpMs.push_back(juce::Time::getMillisecondCounterHiRes() - t0);
        if (!bool(reply["ok"]) || !bool(reply["screenshot"])) return 1;
        juce::File(reply["dir"].toString()).deleteRecursively();

        t0 = juce::Time::getMillisecondCounterHiRes();
        const auto shot = Access::capture(*editor);
        captureMs.push_back(juce::Time::getMillisecondCounterHiRes() - t0);

        t0 = juce::Time::getMillisecondCounterHiRes();
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream(shot, out);
        pngMs.push_back(juce::Time::getMillisecondCounterHiRes() - t0);
        pump(50);
    }
    const double d = median(dumpMs), c = median(captureMs), p = median(pngMs);
    std::printf("dump %.1f ms, capture alone %.1f ms, PNG encoding alone %.1f ms (medians of %d); dump / PNG = %.2f\n",
                d, c, p, runs, d / p);
    editor.reset();
    processor.reset();
    return 0;
}

// The editor on the headless platform: time from opening to the first
// complete frame at 100 % and 200 %, and the CPU time of one idle tick (meter
// request answered by a connected processor, spectrum copy, repaint of what
// changed) with the editor open.

#include "core/DialbenchController.h"
#include "editor/DialbenchEditor.h"
#include "engine/DialbenchProcessor.h"

#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "viewframework/CFrame.h"
#include "viewframework/CVSTGUITimer.h"
#include "viewframework/headless/HeadlessPlatformFrame.h"

#include <benchmark/benchmark.h>

using namespace Steinberg;

namespace {

struct Rig {
    // The processor and the controller share one host and are connected both ways, so the editor's
    // meter requests get answers from a live processor.
    Rig()
    {
        processor = owned(new Larkvane::DialbenchProcessor());
        controller = owned(new Larkvane::DialbenchController());
        processor->initialize(&host);
        controller->initialize(&host);
        processor->connect(static_cast<Vst::IConnectionPoint*>(controller.get()));
        controller->connect(static_cast<Vst::IConnectionPoint*>(processor.get()));
    }
    // Teardown runs in reverse: both connections are dropped before either side is terminated.
    ~Rig()
    {
        controller->disconnect(static_cast<Vst::IConnectionPoint*>(processor.get()));
        processor->disconnect(static_cast<Vst::IConnectionPoint*>(controller.get()));
        controller->terminate();
        processor->terminate();
    }
    IPtr<DialbenchEditor> newEditor()
    {
        ViewRect rect(0, 0, 1200, 940);
        return owned(new DialbenchEditor(controller.get(), &rect));
    }

    Vst::HostApplication host;
    IPtr<Larkvane::DialbenchProcessor> processor;
    IPtr<Larkvane::DialbenchController> controller;
};

void openAndPaint(DialbenchEditor& editor, double zoom)
{
    // There is no parent window on the headless platform. The frame exists only after open, so the
    // zoom can be set only once open has run.
    editor.open(nullptr, VSTGUI::PlatformType::kHeadless);
    editor.getFrame()->setZoom(zoom);
    // One paint renders the whole frame, and the benchmark counts it as the first complete frame.
    VSTGUI::HeadlessPlatformFrame::of(editor.getFrame())->paint();
}

void BM_EditorFirstFrame(benchmark::State& state)
{
    Rig rig;
    const double zoom = state.range(0) / 100.0;
    for (auto _ : state) {
        // Building the editor is left out of the timing, so each iteration times only open, zoom
        // and first paint.
        state.PauseTiming();
        IPtr<DialbenchEditor> editor = rig.newEditor();
        state.ResumeTiming();
        openAndPaint(*editor, zoom);
        // Closing is untimed as well. Setting the pointer to null releases the editor before the
        // next iteration builds a new one.
        state.PauseTiming();
        editor->close();
        editor = nullptr;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorFirstFrame)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_EditorIdleTick(benchmark::State& state)
{
    Rig rig;
    // The editor is opened and painted once before the loop, so the loop measures only steady idle
    // ticks.
    IPtr<DialbenchEditor> editor = rig.newEditor();
    openAndPaint(*editor, state.range(0) / 100.0);
    auto* platform = VSTGUI::HeadlessPlatformFrame::of(editor->getFrame());
    for (auto _ : state) {
        // The timer message is sent by hand to run one idle tick, and the paint that follows
        // repaints only what the tick changed.
        editor->notify(nullptr, VSTGUI::CVSTGUITimer::kMsgTimer);
        platform->paint();
    }
    // The editor is closed before the Rig's destructor disconnects and terminates the processor
    // and the controller.
    editor->close();
}
BENCHMARK(BM_EditorIdleTick)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

} // namespace

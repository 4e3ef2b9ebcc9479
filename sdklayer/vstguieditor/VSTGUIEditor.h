#pragma once
// The SDK's VSTGUI editor glue on our view layer: an EditorView (IPlugView)
// that owns a CFrame built by the subclass's open(), embedded in a Linux
// host's X11 window ("X11EmbedWindowID" only) and driven by the host's
// IRunLoop. Attach: the run loop is taken from the IPlugFrame (a host without
// one is refused), the view layer's timers move onto it, open() builds the
// frame in the host's window, the view takes the frame's size and the idle
// timer starts. Remove: the timer stops, close() takes the frame down, and
// every handler and timer is unregistered from the host's loop.
//
// The same editor also opens without any window on the headless platform,
// for tests and pictures (openHeadless, writePng).

#include "sdklayer/vstguieditor/HostRunLoop.h"
#include "sdklayer/vstguieditor/IEditorSnapshot.h"

#include "public.sdk/source/vst/vsteditcontroller.h"
#include "viewframework/CFrame.h"
#include "viewframework/CVSTGUITimer.h"
#include "viewframework/VSTGUIEditorInterface.h"

#include <memory>

namespace VSTGUI {
class HeadlessPlatformFrame;
namespace Linux {
class PlatformRunLoopBridge;
}
} // namespace VSTGUI

namespace Steinberg {
namespace Vst {

class VSTGUIEditor : public EditorView,
                     public VSTGUI::VSTGUIEditorInterface,
                     public VSTGUI::CBaseObject,
                     public Larkvane::IEditorSnapshot {
public:
    // controller is the EditController the editor belongs to; size the view
    // rectangle it starts with.
    VSTGUIEditor(void* controller, ViewRect* size = nullptr);
    ~VSTGUIEditor() override;

    // Builds the frame (into `frame`) and its views and opens it on the
    // platform; false leaves no frame. close() takes it all down again and
    // must be harmless when nothing is open.
    virtual bool PLUGIN_API
    open(void* parent, const VSTGUI::PlatformType& platformType = VSTGUI::PlatformType::kDefaultNative) = 0;
    virtual void PLUGIN_API close() = 0;

    // Interval of the idle timer (notify with "timer fired"), in ms.
    void setIdleRate(int32 millisec);

    // IPlugView
    tresult PLUGIN_API isPlatformTypeSupported(FIDString type) override;
    tresult PLUGIN_API attached(void* parent, FIDString type) override;
    tresult PLUGIN_API removed() override;
    tresult PLUGIN_API onSize(ViewRect* newSize) override;
    tresult PLUGIN_API checkSizeConstraint(ViewRect* rect) override;
    tresult PLUGIN_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) override;
    tresult PLUGIN_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) override;
    // The SDK base's answers, guarded. Every IPlugView method of this view
    // and its subclasses runs its body through hostCall
    // (sdklayer/plugin/HostCallGuard.h), so no exception reaches the host.
    tresult PLUGIN_API onWheel(float distance) override;
    tresult PLUGIN_API getSize(ViewRect* size) override;
    tresult PLUGIN_API onFocus(TBool state) override;
    tresult PLUGIN_API setFrame(IPlugFrame* frame) override;
    tresult PLUGIN_API canResize() override;

    // VSTGUIEditorInterface: a control's gesture, reported with its tag.
    void beginEdit(int32_t index) override;
    void endEdit(int32_t index) override;

    // The idle timer: lets the frame repaint what is dirty.
    VSTGUI::CMessageResult notify(VSTGUI::CBaseObject* sender, VSTGUI::IdStringPtr message) override;

    // Headless: open() on the view layer's headless platform, without a host
    // window or run loop (the timer runs when a run loop is installed, as a
    // test's ManualRunLoop). False when already open or open() fails.
    bool openHeadless();
    void closeHeadless();
    // The headless platform frame while open headless, else null.
    VSTGUI::HeadlessPlatformFrame* headlessFrame() const;

    // IEditorSnapshot
    tresult PLUGIN_API writePng(const char* path, int32 zoomPercent) override;

    // The host's run loop while attached (the file dialog and the launcher
    // find it through the frame as well).
    std::shared_ptr<Larkvane::HostRunLoop> hostRunLoop() const { return runLoop; }

    OBJ_METHODS(VSTGUIEditor, EditorView)
    DEFINE_INTERFACES
    DEF_INTERFACE(Larkvane::IEditorSnapshot)
    END_DEFINE_INTERFACES(EditorView)
    REFCOUNT_METHODS(EditorView)

protected:
    VSTGUI::CVSTGUITimer* timer = nullptr;

private:
    void releaseRunLoop();

    std::shared_ptr<Larkvane::HostRunLoop> runLoop;
    std::unique_ptr<VSTGUI::Linux::PlatformRunLoopBridge> bridge;
    const void* boundFrame = nullptr;
    bool headless = false;
};

} // namespace Vst
} // namespace Steinberg

/*
 * Implements the VST3 editor view on the view framework, either embedded in a host's X11 window or
 * opened headless with no window. attached() queries the host's IRunLoop from the IPlugFrame,
 * wraps it in a HostRunLoop, installs a bridge so the view layer's timers and handlers go through
 * it, then builds the frame with open(), binds it to the loop and matches the view rectangle to
 * the frame's device size. removed() and the destructor undo this through releaseRunLoop(), in a
 * fixed order. Every host-facing method runs its body through hostCall. writePng opens a headless
 * frame for one picture when none is open.
 */
#include "sdklayer/vstguieditor/VSTGUIEditor.h"

#include "sdklayer/plugin/HostCallGuard.h"

#include "viewframework/headless/HeadlessPlatformFrame.h"
#include "viewframework/linux/PlatformRunLoopBridge.h"
#include "viewframework/x11/X11PlatformFrame.h"

#include <cmath>
#include <cstring>

using namespace VSTGUI;
using Larkvane::hostCall;
using Larkvane::hostCallOr;
using Larkvane::HostRunLoop;

namespace Steinberg {
namespace Vst {

namespace {

// The SDK's virtual key codes and VSTGUI's VKEY values share their numbering
// from KEY_BACK (1) to KEY_DELETE (22).
constexpr int16 kLastSharedVirtualKey = 22;
// Key modifiers of IPlugView::onKeyDown.
constexpr int16 kShiftKeyBit = 1 << 0;
constexpr int16 kAlternateKeyBit = 1 << 1;
constexpr int16 kCommandKeyBit = 1 << 2; // Ctrl outside the Mac
constexpr int16 kControlKeyBit = 1 << 3;

// Builds the view layer's key record from the host's three values. A keyCode from 1 to 22 passes
// through as the virtual key, a printable UTF-16 unit becomes the character, and each of the four
// host modifier bits adds one modifier. The host's command bit is reported as MODIFIER_CONTROL and
// its control bit as MODIFIER_COMMAND. For example, key 'a' with keyCode 0 and modifiers 1 gives
// character 'a' with MODIFIER_SHIFT.
VstKeyCode keyCodeFromHost(char16 key, int16 keyCode, int16 modifiers)
{
    VstKeyCode code;
    if (keyCode > 0 && keyCode <= kLastSharedVirtualKey) code.virt = static_cast<uint8_t>(keyCode);
    // A lone surrogate is no character.
    if (key >= 0x20 && (key < 0xD800 || key > 0xDFFF) && key != 0x7F) code.character = key;
    if (modifiers & kShiftKeyBit) code.modifier |= MODIFIER_SHIFT;
    if (modifiers & kAlternateKeyBit) code.modifier |= MODIFIER_ALTERNATE;
    if (modifiers & kCommandKeyBit) code.modifier |= MODIFIER_CONTROL;
    if (modifiers & kControlKeyBit) code.modifier |= MODIFIER_COMMAND;
    return code;
}

} // namespace

VSTGUIEditor::VSTGUIEditor(void* controller, ViewRect* size)
    : EditorView(static_cast<EditController*>(controller), size)
{
    // A 100 ms idle timer that notifies this object. attached and openHeadless start it; removed
    // and closeHeadless stop it.
    timer = new CVSTGUITimer(static_cast<CBaseObject*>(this), 100, false);
}

VSTGUIEditor::~VSTGUIEditor()
{
    // The subclass's destructor has closed the frame already.
    if (timer) {
        // The timer is stopped before forget() drops this reference, then nulled so that
        // setIdleRate and the other timer checks see no timer.
        timer->stop();
        timer->forget();
        timer = nullptr;
    }
    // Covers an editor destroyed without removed(): the frame is unbound and whatever the host's
    // loop still holds is unregistered.
    releaseRunLoop();
}

void VSTGUIEditor::setIdleRate(int32 millisec)
{
    // An interval of zero or below is ignored, so the previous rate stays.
    if (timer && millisec > 0) timer->setFireTime(static_cast<uint32_t>(millisec));
}

tresult PLUGIN_API VSTGUIEditor::isPlatformTypeSupported(FIDString type)
{
    return hostCall([&]() -> tresult {
        return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
    });
}

tresult PLUGIN_API VSTGUIEditor::attached(void* parent, FIDString type)
{
    return hostCall([&]() -> tresult {
        // Only the X11 embed type with a non-null parent window is accepted.
        if (isPlatformTypeSupported(type) != kResultTrue || !parent) return kResultFalse;
        // One frame at a time: a second attach, or an attach while open headless, is refused.
        if (isAttached() || headless || (frame && frame->isOpen())) return kResultFalse;
        // The editor lives on the host's run loop; there is no thread of our own.
        Linux::IRunLoop* hostLoop = nullptr;
        // queryInterface adds a reference. create() keeps its own through IPtr, so the queried one
        // is released just after. A plug frame without IRunLoop makes the attach fail.
        if (!plugFrame ||
            plugFrame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&hostLoop)) !=
                kResultOk ||
            !hostLoop)
            return kResultFalse;
        runLoop = HostRunLoop::create(hostLoop);
        hostLoop->release();
        // The bridge goes in before open(), so the view layer's timers and handlers already reach
        // the host's loop while the frame is built.
        bridge = std::make_unique<VSTGUI::Linux::PlatformRunLoopBridge>(runLoop);
        bridge->install();

        X11::registerPlatformFrame();
        // The run loop is made current only for the length of open() and is cleared right after,
        // whatever open() returned.
        X11::setCurrentRunLoop(runLoop);
        const bool opened = open(parent, PlatformType::kX11EmbedWindowID);
        X11::setCurrentRunLoop(nullptr);
        // A failed open() still gets close() and releaseRunLoop(), so no half-built frame and no
        // host registration outlives the refusal.
        if (!opened || !frame || !frame->isOpen()) {
            close();
            releaseRunLoop();
            return kResultFalse;
        }
        // Kept apart from `frame` so that releaseRunLoop unbinds exactly the frame that was bound
        // here.
        boundFrame = frame;
        VSTGUI::Linux::RunLoop::bind(boundFrame, runLoop);

        // The view takes the frame's (zoomed) size; the host hears of a change
        // first and may answer through onSize.
        const CRect device = frame->platformDeviceSize();
        ViewRect vr(0, 0, static_cast<int32>(device.getWidth()), static_cast<int32>(device.getHeight()));
        // The host is told first through resizeView, then the view's own rect follows. When the
        // sizes already match, nothing is sent.
        if (vr.getWidth() != rect.getWidth() || vr.getHeight() != rect.getHeight()) {
            if (plugFrame) plugFrame->resizeView(this, &vr);
            setRect(vr);
        }
        if (timer) timer->start();
        // The base's attached() runs last, so isAttached() stays false after every refusal above.
        return EditorView::attached(parent, type);
    });
}

tresult PLUGIN_API VSTGUIEditor::removed()
{
    return hostCall([&]() -> tresult {
        if (timer) timer->stop();
        // close() runs when attached, or when a run loop is still held.
        if (isAttached() || runLoop) close();
        releaseRunLoop();
        return EditorView::removed();
    });
}

void VSTGUIEditor::releaseRunLoop()
{
    if (boundFrame) VSTGUI::Linux::RunLoop::unbind(boundFrame);
    boundFrame = nullptr;
    // The bridge first (timers move to another editor's loop), then every
    // registration still at the host goes.
    bridge.reset();
    if (runLoop) runLoop->shutdown();
    runLoop = nullptr;
}

tresult PLUGIN_API VSTGUIEditor::onSize(ViewRect* newSize)
{
    return hostCall([&]() -> tresult {
        if (!newSize) return kResultFalse;
        // The window follows the view: a frame at another size is resized (in
        // device pixels; the frame's own coordinates are unzoomed).
        if (frame && frame->isOpen()) {
            const CRect device = frame->platformDeviceSize();
            if (newSize->getWidth() != device.getWidth() || newSize->getHeight() != device.getHeight()) {
                const double zoom = frame->getZoom();
                // Worked example: the host asks for 900×600 at zoom 1.5, so the frame's view size
                // becomes 600×400.
                frame->setViewSize(CRect(0, 0, newSize->getWidth() / zoom, newSize->getHeight() / zoom));
            }
        }
        return EditorView::onSize(newSize);
    });
}

tresult PLUGIN_API VSTGUIEditor::checkSizeConstraint(ViewRect* r)
{
    return hostCall([&]() -> tresult {
        if (!r) return kInvalidArgument;
        // The size is fixed. Any request keeps its top-left and takes the current width and
        // height: with rect 600×400, a request (10,10,500,500) comes back as (10,10,610,410).
        r->right = r->left + rect.getWidth();
        r->bottom = r->top + rect.getHeight();
        return kResultTrue;
    });
}

tresult PLUGIN_API VSTGUIEditor::onKeyDown(char16 key, int16 keyCode, int16 modifiers)
{
    return hostCall([&]() -> tresult {
        if (!frame || !frame->isOpen()) return kResultFalse;
        VstKeyCode code = keyCodeFromHost(key, keyCode, modifiers);
        // A key with neither a shared virtual key nor a character is declined, so the host keeps
        // it.
        if (code.virt == 0 && code.character == 0) return kResultFalse;
        return frame->platformOnKeyDown(code) ? kResultTrue : kResultFalse;
    });
}

tresult PLUGIN_API VSTGUIEditor::onKeyUp(char16 key, int16 keyCode, int16 modifiers)
{
    return hostCall([&]() -> tresult {
        if (!frame || !frame->isOpen()) return kResultFalse;
        VstKeyCode code = keyCodeFromHost(key, keyCode, modifiers);
        if (code.virt == 0 && code.character == 0) return kResultFalse;
        return frame->platformOnKeyUp(code) ? kResultTrue : kResultFalse;
    });
}

// The view's other host calls, answered by the SDK base inside the guard.

tresult PLUGIN_API VSTGUIEditor::onWheel(float distance)
{
    return hostCall([&] { return EditorView::onWheel(distance); });
}

tresult PLUGIN_API VSTGUIEditor::getSize(ViewRect* size)
{
    return hostCall([&] { return EditorView::getSize(size); });
}

tresult PLUGIN_API VSTGUIEditor::onFocus(TBool state)
{
    return hostCall([&] { return EditorView::onFocus(state); });
}

tresult PLUGIN_API VSTGUIEditor::setFrame(IPlugFrame* newFrame)
{
    return hostCall([&] { return EditorView::setFrame(newFrame); });
}

tresult PLUGIN_API VSTGUIEditor::canResize()
{
    return hostCall([&] { return EditorView::canResize(); });
}

void VSTGUIEditor::beginEdit(int32_t index)
{
    if (controller) controller->beginEdit(static_cast<ParamID>(index));
}

void VSTGUIEditor::endEdit(int32_t index)
{
    if (controller) controller->endEdit(static_cast<ParamID>(index));
}

CMessageResult VSTGUIEditor::notify(CBaseObject* sender, IdStringPtr message)
{
    // Each timer tick lets an open frame idle. Any other message is reported as unknown.
    if (message && std::strcmp(message, CVSTGUITimer::kMsgTimer) == 0) {
        if (frame && frame->isOpen()) frame->idle();
        return kMessageNotified;
    }
    return kMessageUnknown;
}

bool VSTGUIEditor::openHeadless()
{
    // The same refusals as attached(), so headless and embedded use never overlap.
    if (isAttached() || headless || (frame && frame->isOpen())) return false;
    if (!open(nullptr, PlatformType::kHeadless) || !frame || !frame->isOpen()) {
        close();
        return false;
    }
    headless = true;
    const CRect device = frame->platformDeviceSize();
    // The view rect takes the frame's device size, as attached() does, but no host is told.
    setRect(ViewRect(0, 0, static_cast<int32>(device.getWidth()), static_cast<int32>(device.getHeight())));
    if (timer) timer->start();
    return true;
}

void VSTGUIEditor::closeHeadless()
{
    if (!headless) return;
    if (timer) timer->stop();
    close();
    headless = false;
}

HeadlessPlatformFrame* VSTGUIEditor::headlessFrame() const
{
    return headless ? HeadlessPlatformFrame::of(frame) : nullptr;
}

tresult PLUGIN_API VSTGUIEditor::writePng(const char* path, int32 zoomPercent)
{
    return hostCall([&]() -> tresult {
        if (!path || !*path) return kInvalidArgument;
        // 0 keeps the editor's own size, 150 becomes zoom 1.5, and 50 or 250 are rejected.
        if (zoomPercent != 0 && (zoomPercent < 75 || zoomPercent > 200)) return kInvalidArgument;
        if (isAttached()) return kResultFalse;
        // An editor already open headless is reused and left open, so a zoom set here stays on it.
        // A frame opened here is closed on every path after opening.
        const bool openedHere = !headless;
        if (openedHere && !openHeadless()) return kResultFalse;
        bool ok = frame != nullptr;
        if (ok && zoomPercent != 0) ok = frame->setZoom(zoomPercent / 100.0);
        HeadlessPlatformFrame* pf = headlessFrame();
        // ok chains the steps: a missing frame or a failed setZoom skips writing the file.
        ok = ok && pf && pf->writePNG(path);
        if (openedHere) closeHeadless();
        return ok ? kResultOk : kResultFalse;
    });
}

} // namespace Vst
} // namespace Steinberg

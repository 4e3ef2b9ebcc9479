/*
 * Connects an X11Window to a frame: the window's delegate calls arrive here and go on to
 * IPlatformFrameCallback, and the frame's back buffer is uploaded to the window. invalidRect only
 * sets paintPending; the paint runs after each input event the frame handled, or when an exposure
 * arrives, and surfaceUpdated then uploads what was drawn. Each handler holds a reference on this
 * object for its call, and close clears frame so that later events are dropped. The painted,
 * paintPending, exposing and presented members let an exposure decide between painting first and
 * just re-uploading the buffer.
 */
#include "viewframework/x11/X11PlatformFrame.h"

#include "viewframework/x11/X11Keys.h"

#include <cmath>

namespace VSTGUI {
namespace X11 {

namespace {

// The run loop bound by setCurrentRunLoop, read by create when no FrameConfig supplies one.
std::shared_ptr<Linux::RunLoop>& current()
{
    static std::shared_ptr<Linux::RunLoop> loop;
    return loop;
}

// Text of the last failed create; create clears it first, so it is empty after a success.
std::string& errorText()
{
    static std::string text;
    return text;
}

} // namespace

void registerPlatformFrame()
{
    registerPlatformFrameFactory(platformTypeName(PlatformType::kX11EmbedWindowID),
                                 &X11PlatformFrame::create);
}

void setCurrentRunLoop(std::shared_ptr<Linux::RunLoop> loop) { current() = std::move(loop); }
std::shared_ptr<Linux::RunLoop> currentRunLoop() { return current(); }

const std::string& X11PlatformFrame::lastError() { return errorText(); }

// Copies X11Window's button and modifier bits into CButtonState bits one at a time; any other bits
// are dropped.
CButtonState toButtonState(uint32_t bits)
{
    int32_t s = 0;
    if (bits & kLeft) s |= kLButton;
    if (bits & kMiddle) s |= kMButton;
    if (bits & kRight) s |= kRButton;
    if (bits & X11::kButton4) s |= VSTGUI::kButton4;
    if (bits & X11::kButton5) s |= VSTGUI::kButton5;
    if (bits & X11::kShift) s |= VSTGUI::kShift;
    if (bits & X11::kControl) s |= VSTGUI::kControl;
    if (bits & X11::kAlt) s |= VSTGUI::kAlt;
    if (bits & X11::kDoubleClick) s |= VSTGUI::kDoubleClick;
    return CButtonState(s);
}

VstKeyCode toKeyCode(const KeyEvent& key)
{
    VstKeyCode code;
    code.virt = virtualKeyForKeysym(key.keysym);
    // Only the first code point of the key's text is kept, so a key that gives no text has
    // character 0.
    code.character = key.text.empty() ? 0 : static_cast<int32_t>(firstCodePoint(key.text));
    // With Ctrl a letter key gives a control character, not text: shortcuts
    // (Ctrl+A) get the key's own character.
    if (code.character == 0 && code.virt == 0 && (key.modifiers & X11::kControl) && key.keysym >= 0x21 &&
        key.keysym <= 0x7E)
        code.character =
            static_cast<int32_t>(key.keysym >= 'A' && key.keysym <= 'Z' ? key.keysym + 32 : key.keysym);
    // Example: Ctrl+Shift+A with no text and keysym 'A' ends as character 'a' with MODIFIER_SHIFT
    // and MODIFIER_CONTROL set.
    if (key.modifiers & X11::kShift) code.modifier |= MODIFIER_SHIFT;
    if (key.modifiers & X11::kAlt) code.modifier |= MODIFIER_ALTERNATE;
    if (key.modifiers & X11::kControl) code.modifier |= MODIFIER_CONTROL;
    return code;
}

// Builds the frame, then its back buffer, then the X window. Any failure stores the reason for
// lastError and returns null, which refuses the open; the half-built frame is released with the
// local created pointer.
SharedPointer<IPlatformFrame> X11PlatformFrame::create(IPlatformFrameCallback& frame, const CRect& deviceSize,
                                                       void* parent, IPlatformFrameConfig* config)
{
    errorText().clear();
    std::shared_ptr<Linux::RunLoop> loop;
    // A FrameConfig's run loop wins over the one bound as current. With neither, X11Window::create
    // fails because it has no loop.
    if (auto* c = dynamic_cast<FrameConfig*>(config)) loop = c->loop;
    if (!loop) loop = current();
    // Device sizes are rounded to whole pixels, and the surface and the window get the same size:
    // 640.4 by 480.6 gives 640 by 481.
    const int w = static_cast<int>(std::lround(deviceSize.getWidth()));
    const int h = static_cast<int>(std::lround(deviceSize.getHeight()));
    SharedPointer<X11PlatformFrame> created(new X11PlatformFrame(frame, parent), false);
    created->surface = CImageSurface::create(w, h);
    if (!created->surface) {
        errorText() = "cannot allocate the editor's back buffer";
        return nullptr;
    }
    std::string error;
    // The parent pointer carries the host's X window id, cut to 32 bits.
    const auto parentId = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(parent));
    created->window = X11Window::create(parentId, w, h, std::move(loop), created.get(), error);
    if (!created->window) {
        errorText() = error;
        return nullptr;
    }
    return SharedPointer<IPlatformFrame>(created.get());
}

X11PlatformFrame::X11PlatformFrame(IPlatformFrameCallback& f, void* p) : frame(&f), parent(p) {}

X11PlatformFrame::~X11PlatformFrame() = default;

// Clearing frame makes every event handler and paintIfNeeded return early. Destroying the window
// unregisters it from the run loop and removes it from the server.
void X11PlatformFrame::close()
{
    frame = nullptr;
    window.reset();
}

void* X11PlatformFrame::getPlatformHandle() const
{
    // The window id itself is the handle value, not a pointer to an id.
    return window ? reinterpret_cast<void*>(static_cast<uintptr_t>(window->windowId())) : nullptr;
}

void X11PlatformFrame::invalidRect(const CRect&)
{
    // Painted once the current batch of events is handled, or on the idle tick.
    paintPending = true;
}

// The new surface is made before anything changes, so a size it refuses returns false and keeps
// the old surface and window. Setting painted to false makes the next exposure paint instead of
// uploading the new buffer unpainted.
bool X11PlatformFrame::setSize(const CRect& deviceSize)
{
    if (!window) return false;
    const int w = static_cast<int>(std::lround(deviceSize.getWidth()));
    const int h = static_cast<int>(std::lround(deviceSize.getHeight()));
    auto next = CImageSurface::create(w, h);
    if (!next) return false;
    surface = next;
    window->resize(w, h);
    painted = false;
    paintPending = true;
    return true;
}

// Clearing paintPending keeps the paintIfNeeded after an event from painting a second time. During
// onExpose the rectangle is also recorded, so the exposure can skip a second upload.
void X11PlatformFrame::surfaceUpdated(const CRect& r)
{
    if (!window || !surface) return;
    painted = true;
    paintPending = false;
    if (exposing) presented.push_back(r);
    // Left and top are floored, and the width and height are rounded up to whole device pixels
    // before the upload.
    window->present(surface->getData(), surface->getStride(), surface->getWidth(), surface->getHeight(),
                    static_cast<int>(std::floor(r.left)), static_cast<int>(std::floor(r.top)),
                    static_cast<int>(std::ceil(r.getWidth())), static_cast<int>(std::ceil(r.getHeight())));
    window->flush();
}

void X11PlatformFrame::setTextInputFocus(bool focused)
{
    if (!window) return;
    if (focused)
        window->takeKeyboardFocus();
    else
        window->releaseKeyboardFocus();
}

void X11PlatformFrame::idle()
{
    // xcb reads every event that arrives while it waits for a reply (focus
    // queries, round trips) into its own queue; the connection's descriptor
    // then stays quiet, and an Expose from a window that closed over ours
    // (a file dialog) would wait for the next mouse move.
    if (!window) return;
    // Events dispatched here may reach the frame and close it, which drops its reference to this
    // object; the hold keeps the object alive until dispatch returns.
    SharedPointer<X11PlatformFrame> hold(this);
    window->dispatchEvents();
}

// Paints at most once per input event, after the frame has handled that event, and only when
// something was invalidated.
void X11PlatformFrame::paintIfNeeded()
{
    if (frame && paintPending) frame->platformPaint();
}

void X11PlatformFrame::onMouseDown(int x, int y, uint32_t buttons)
{
    if (!frame) return;
    // The same hold as in idle is used in every handler: the frame may close and release this
    // object during the call.
    SharedPointer<X11PlatformFrame> hold(this);
    frame->platformOnMouseDown(CPoint(x, y), toButtonState(buttons));
    paintIfNeeded();
}

void X11PlatformFrame::onMouseUp(int x, int y, uint32_t buttons)
{
    if (!frame) return;
    SharedPointer<X11PlatformFrame> hold(this);
    frame->platformOnMouseUp(CPoint(x, y), toButtonState(buttons));
    paintIfNeeded();
}

void X11PlatformFrame::onMouseMove(int x, int y, uint32_t buttons)
{
    if (!frame) return;
    SharedPointer<X11PlatformFrame> hold(this);
    frame->platformOnMouseMoved(CPoint(x, y), toButtonState(buttons));
    paintIfNeeded();
}

void X11PlatformFrame::onMouseCancel()
{
    if (!frame) return;
    SharedPointer<X11PlatformFrame> hold(this);
    frame->platformOnMouseCancel();
    paintIfNeeded();
}

void X11PlatformFrame::onWheel(int x, int y, float dx, float dy, uint32_t modifiers)
{
    if (!frame) return;
    SharedPointer<X11PlatformFrame> hold(this);
    if (dy != 0.f) frame->platformOnMouseWheel(CPoint(x, y), kMouseWheelAxisY, dy, toButtonState(modifiers));
    // The vertical call may have closed the frame, so frame is checked again before the horizontal
    // axis is sent.
    if (frame && dx != 0.f)
        frame->platformOnMouseWheel(CPoint(x, y), kMouseWheelAxisX, dx, toButtonState(modifiers));
    paintIfNeeded();
}

void X11PlatformFrame::onKey(const KeyEvent& key)
{
    if (!frame) return;
    SharedPointer<X11PlatformFrame> hold(this);
    VstKeyCode code = toKeyCode(key);
    if (code.virt == 0 && code.character == 0) return; // modifiers alone
    if (key.down)
        frame->platformOnKeyDown(code);
    else
        frame->platformOnKeyUp(code);
    paintIfNeeded();
}

void X11PlatformFrame::onExpose(int x, int y, int width, int height)
{
    if (!frame || !window) return;
    SharedPointer<X11PlatformFrame> hold(this);
    // An exposure that comes before the first paint, or while an invalidation waits, paints first.
    // Otherwise the back buffer already holds the current pixels and is uploaded as it is.
    if (!painted || paintPending) {
        presented.clear();
        exposing = true;
        frame->platformPaint();
        exposing = false;
        // The paint may have closed the frame or dropped its window.
        if (!frame || !window) return;
        // The paint sent what it drew: an exposure inside one of its
        // rectangles is on screen already.
        for (const CRect& r : presented)
            if (r.left <= x && r.top <= y && r.right >= x + width && r.bottom >= y + height) return;
    }
    // Example: an exposure of (10, 10, 50 by 50) after a paint that presented (0, 0, 100 by 100)
    // already returned above. An exposure reaching past every presented rectangle, or one that
    // needed no paint, is uploaded here from the surface.
    window->present(surface->getData(), surface->getStride(), surface->getWidth(), surface->getHeight(), x, y,
                    width, height);
    window->flush();
}

} // namespace X11
} // namespace VSTGUI

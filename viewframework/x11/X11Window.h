#pragma once
// One embedded editor window on its own xcb connection: a child of the
// host's window with _XEMBED_INFO set at once, painted from a client-side
// back buffer, with its input translated into plain events for the frame.
// Everything runs on the user-interface thread from the host's run loop:
// the connection's descriptor is registered there, and the handler only
// takes what is queued, never blocks.

#include "viewframework/linux/RunLoop.h"
#include "viewframework/x11/XkbKeyboard.h"

#include <cstdint>
#include <memory>
#include <string>

struct xcb_connection_t;

namespace VSTGUI {
namespace X11 {

// Mouse buttons and modifiers as the window reports them.
enum : uint32_t {
    kLeft = 1 << 1,
    kMiddle = 1 << 2,
    kRight = 1 << 3,
    kButton4 = 1 << 4,
    kButton5 = 1 << 5,
    kShift = 1 << 8,
    kControl = 1 << 9,
    kAlt = 1 << 10,
    kDoubleClick = 1 << 12,
};

struct KeyEvent {
    bool down = true;
    uint32_t keysym = 0;
    std::string text; // UTF-8 produced by the key, empty for keys without text
    uint32_t modifiers = 0;
};

class IWindowDelegate {
public:
    // Coordinates are window pixels. `buttons` holds the button bits of the
    // press or release (and the ones still held for moves), with modifiers.
    virtual void onMouseDown(int x, int y, uint32_t buttons) = 0;
    virtual void onMouseUp(int x, int y, uint32_t buttons) = 0;
    virtual void onMouseMove(int x, int y, uint32_t buttons) = 0;
    // Capture ended other than by a release: grab taken away, window unmapped.
    virtual void onMouseCancel() = 0;
    // Positive dy is away from the user (up), positive dx to the right.
    virtual void onWheel(int x, int y, float dx, float dy, uint32_t modifiers) = 0;
    virtual void onKey(const KeyEvent& key) = 0;
    // The window needs the given rectangle from the back buffer again.
    virtual void onExpose(int x, int y, int width, int height) = 0;

protected:
    ~IWindowDelegate() = default;
};

class X11Window final : private Linux::IEventHandler {
public:
    // Opens the display of $DISPLAY, creates the child window in `parent`
    // and maps it, sets _XEMBED_INFO (version 0, not mapped by the embedder)
    // and makes one round trip, registers the connection with the loop.
    // Null (with the reason in `error`) when any step fails.
    static std::unique_ptr<X11Window> create(uint32_t parent, int width, int height,
                                             std::shared_ptr<Linux::RunLoop> loop, IWindowDelegate* delegate,
                                             std::string& error);
    // Unregisters from the loop, destroys the window and closes the display.
    ~X11Window();
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    uint32_t windowId() const { return window; }
    int width() const { return windowWidth; }
    int height() const { return windowHeight; }
    void resize(int width, int height);

    // Copies a rectangle of a 32-bit image (cairo's ARGB32/RGB24 layout,
    // `stride` bytes per row, `imageWidth` × `imageHeight`) to the window.
    void present(const uint8_t* pixels, int stride, int imageWidth, int imageHeight, int x, int y, int w,
                 int h);
    void flush();
    // Flush and one round trip: the server has handled everything sent.
    void sync();

    // Keyboard focus for in-place text editing: take it, and give it back
    // to whoever had it before.
    void takeKeyboardFocus();
    void releaseKeyboardFocus();
    bool hasKeyboardFocus() const { return focusTaken; }

    // Handles every queued event now (also used by tests between steps).
    void dispatchEvents();

private:
    X11Window() = default;
    void onEvent() override { dispatchEvents(); }
    void handle(const void* event);
    uint32_t buttonStateFromMask(uint16_t state) const;
    bool setUpKeyboard();
    // Reads the keyboard's keymap from the server again (a layout switch,
    // a new keyboard, a remapped key).
    bool reloadKeymap();
    void handleXkbEvent(const void* event);

    xcb_connection_t* connection = nullptr;
    uint32_t window = 0;
    uint32_t parentWindow = 0;
    uint32_t previousFocus = 0;
    uint8_t depth = 24;
    int windowWidth = 0;
    int windowHeight = 0;
    uint32_t maxRequestBytes = 0;
    uint32_t gc = 0;
    std::shared_ptr<Linux::RunLoop> loop;
    IWindowDelegate* delegate = nullptr;
    bool focusTaken = false;
    // Bounds of the exposures of a series received so far (empty between series).
    int exposeLeft = 0, exposeTop = 0, exposeRight = 0, exposeBottom = 0;

    // Buttons held, by the bits above, so a press of 8/9 is tracked until
    // its release.
    uint32_t heldButtons = 0;
    bool capturing = false;
    // Double-click detection: the same button again within 400 ms, 4 px.
    uint32_t lastPressButton = 0;
    uint32_t lastPressTime = 0;
    int lastPressX = 0, lastPressY = 0;
    bool lastPressValid = false;

    XkbKeyboard keyboard;
    int32_t keyboardDevice = -1;
    // First event code of the XKB extension; its events are selected when
    // the server took the selection, and then carry the keyboard's state.
    uint8_t xkbFirstEvent = 0;
    bool xkbEvents = false;
};

} // namespace X11
} // namespace VSTGUI

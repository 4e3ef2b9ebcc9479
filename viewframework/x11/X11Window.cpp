/*
 * Puts the editor in a child X window of its own on a private xcb connection. create checks the
 * display, makes and maps the window in the host's window, sets up XKB keyboard tracking and
 * registers the connection's descriptor with the run loop. dispatchEvents drains the queue through
 * handle, which filters events to this window and turns them into IWindowDelegate calls, keeping
 * double-click, held-button, capture and exposure state between events. present uploads rectangles
 * of a 32-bit pixel buffer in bands, the focus calls move the X input focus to this window and
 * back, and the destructor undoes the setup in reverse order.
 */
#include "viewframework/x11/X11Window.h"

#include <xcb/xcb.h>
// xcb's XKB header names a field `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace VSTGUI {
namespace X11 {

namespace {

// A press counts as a double click when it is the same button as the last press, comes no more
// than this many milliseconds of server time after it, and lands within kDoubleClickDistance
// pixels of it on each axis.
constexpr uint32_t kDoubleClickMs = 400;
constexpr int kDoubleClickDistance = 4;
// Image uploads are cut into bands of at most this many bytes, well under
// any server's request limit.
constexpr size_t kMaxUploadBytes = 256 * 1024;

// Maps core button numbers to the delegate's button bits. Numbers 4 to 7 never reach this
// function, because handle reads them as wheel steps first; any other number gives 0, which the
// press and release cases ignore.
uint32_t buttonBit(uint8_t detail)
{
    switch (detail) {
    case 1: return kLeft;
    case 2: return kMiddle;
    case 3: return kRight;
    case 8: return kButton4;
    case 9: return kButton5;
    default: return 0;
    }
}

// Only Shift, Control and Mod1, which is reported as Alt, are passed on; Lock and the other
// modifier masks are dropped.
uint32_t modifierBits(uint16_t state)
{
    uint32_t bits = 0;
    if (state & XCB_MOD_MASK_SHIFT) bits |= kShift;
    if (state & XCB_MOD_MASK_CONTROL) bits |= kControl;
    if (state & XCB_MOD_MASK_1) bits |= kAlt;
    return bits;
}

// Blocks for one round trip. A failed request gives XCB_ATOM_NONE, which the caller tests before
// using the atom; xcb allocates the reply with malloc, and it is freed here.
xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    auto reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

} // namespace

// Each failure leaves a one-line reason in error and returns null. The unique_ptr then runs the
// destructor on whatever was built, which closes the connection and destroys a window that was
// created.
std::unique_ptr<X11Window> X11Window::create(uint32_t parent, int width, int height,
                                             std::shared_ptr<Linux::RunLoop> loop, IWindowDelegate* delegate,
                                             std::string& error)
{
    if (!loop || !loop->active()) {
        error = "the host gave no run loop";
        return nullptr;
    }
    if (parent == 0 || width <= 0 || height <= 0) {
        error = "no parent window";
        return nullptr;
    }
    std::unique_ptr<X11Window> w(new X11Window());
    w->delegate = delegate;
    w->parentWindow = parent;
    int screenNumber = 0;
    // A null display name makes xcb use the DISPLAY environment variable and set screenNumber to
    // that display's default screen.
    w->connection = xcb_connect(nullptr, &screenNumber);
    if (!w->connection || xcb_connection_has_error(w->connection)) {
        error = "cannot open the X display";
        return nullptr;
    }
    xcb_connection_t* c = w->connection;
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // Steps the root iterator forward to that screen; a number past the end of the list leaves rem
    // at 0.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) {
        error = "no X screen";
        return nullptr;
    }
    xcb_screen_t* screen = screens.data;
    w->depth = screen->root_depth;
    // The back buffer is 32 bits per pixel; the window's depth must store
    // pixels that way.
    bool formatOk = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == w->depth && f.data->bits_per_pixel == 32) formatOk = true;
    // present sends 4 bytes per pixel at the window's depth, so the server must store that depth
    // at 32 bits per pixel. On top of that, only depths 24 and 32 are accepted.
    if (!formatOk || (w->depth != 24 && w->depth != 32)) {
        error = "unsupported X visual (needs 24-bit colour at 32 bits per pixel)";
        return nullptr;
    }
    // The server gives its request limit in 4-byte units: 65535 units allow 262140 bytes, from
    // which present keeps back some headroom.
    w->maxRequestBytes = xcb_get_maximum_request_length(c) * 4;

    const xcb_atom_t xembedInfo = internAtom(c, "_XEMBED_INFO");
    w->window = xcb_generate_id(c);
    const uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK;
    // xcb takes the values in the order of their mask bits, the back pixmap before the event mask.
    // With no background pixmap the server leaves exposed areas as they are instead of clearing
    // them. Structure notify brings the UnmapNotify, and leave-window brings the grab LeaveNotify,
    // that cancel a capture.
    const uint32_t values[] = {
        XCB_BACK_PIXMAP_NONE,
        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
            XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
            XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_FOCUS_CHANGE |
            XCB_EVENT_MASK_STRUCTURE_NOTIFY,
    };
    // The request is checked, but its error is collected only after the property, the gc and the
    // map are queued, so all of them cost one round trip.
    const auto created = xcb_create_window_checked(
        c, XCB_COPY_FROM_PARENT, w->window, parent, 0, 0, static_cast<uint16_t>(width),
        static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, mask, values);
    // Protocol version 0, flags 0: the embedder does not map us (XEMBED_MAPPED
    // stays unset); we map ourselves.
    const uint32_t info[2] = {0, 0};
    // Without the atom the window is still created and mapped, only without the XEmbed info.
    if (xembedInfo != XCB_ATOM_NONE)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->window, xembedInfo, xembedInfo, 32, 2, info);
    w->gc = xcb_generate_id(c);
    // A gc with default values; present needs it only as the gc of its put_image requests.
    xcb_create_gc(c, w->gc, w->window, 0, nullptr);
    xcb_map_window(c, w->window);
    // One round trip: the window, its property and the map are on the server
    // before the host looks at them.
    if (xcb_generic_error_t* e = xcb_request_check(c, created)) {
        std::free(e);
        // Cleared so that the destructor does not destroy a window the server refused.
        w->window = 0;
        error = "cannot create the editor window in the host's window";
        return nullptr;
    }
    w->windowWidth = width;
    w->windowHeight = height;
    // The result is not checked: without XKB the window still works, and key events reach the
    // delegate without a keysym or text from the keyboard.
    w->setUpKeyboard();
    if (!loop->registerEventHandler(xcb_get_file_descriptor(c), w.get())) {
        error = "the host's run loop refused the display connection";
        return nullptr;
    }
    // The loop is stored only after registration succeeds, because the destructor unregisters
    // whenever loop is set.
    w->loop = std::move(loop);
    return w;
}

// Enables the XKB extension and records the event code its events arrive with, which handle tests
// for. It then finds the core keyboard, asks for keymap and state changes and loads the current
// keymap; a failing step returns false.
bool X11Window::setUpKeyboard()
{
    if (!keyboard.context()) return false;
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkbFirstEvent,
                                     nullptr))
        return false;
    keyboardDevice = xkb_x11_get_core_keyboard_device_id(connection);
    if (keyboardDevice < 0) return false;
    // Keymap changes (a new keyboard, a layout switch, remapped keys) and
    // every change of the modifier and group state reach us as XKB events.
    constexpr uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    constexpr uint16_t newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    constexpr uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                  XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                  XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                  XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    constexpr uint16_t stateDetails = XCB_XKB_STATE_PART_MODIFIER_BASE | XCB_XKB_STATE_PART_MODIFIER_LATCH |
                                      XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_BASE |
                                      XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = newKeyboardDetails;
    details.newKeyboardDetails = newKeyboardDetails;
    details.affectState = stateDetails;
    details.stateDetails = stateDetails;
    const auto selected =
        xcb_xkb_select_events_aux_checked(connection, static_cast<xcb_xkb_device_spec_t>(keyboardDevice),
                                          events, 0, 0, mapParts, mapParts, &details);
    // A refused selection leaves xkbEvents false, and handle then updates the modifier state from
    // each key event's core state.
    if (xcb_generic_error_t* e = xcb_request_check(connection, selected))
        std::free(e);
    else
        xkbEvents = true;
    return reloadKeymap();
}

// Compiles the server's current keymap for the core keyboard and takes a snapshot of its state.
// The snapshot is released here on every path, and the keymap is handed to keyboard.adoptKeymap.
bool X11Window::reloadKeymap()
{
    if (keyboardDevice < 0) return false;
    xkb_keymap* map = xkb_x11_keymap_new_from_device(keyboard.context(), connection, keyboardDevice,
                                                     XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!map) return false;
    xkb_state* current = xkb_x11_state_new_from_device(map, connection, keyboardDevice);
    if (!keyboard.adoptKeymap(map)) {
        if (current) xkb_state_unref(current);
        return false;
    }
    // Start from the server's state of the moment (a Shift held, a group locked).
    if (current) {
        // Depressed, latched and locked parts go in the same order the state events give them, so
        // the first key after a reload already sees a held Shift or a locked group.
        keyboard.updateState(
            xkb_state_serialize_mods(current, XKB_STATE_MODS_DEPRESSED),
            xkb_state_serialize_mods(current, XKB_STATE_MODS_LATCHED),
            xkb_state_serialize_mods(current, XKB_STATE_MODS_LOCKED),
            static_cast<int32_t>(xkb_state_serialize_layout(current, XKB_STATE_LAYOUT_DEPRESSED)),
            static_cast<int32_t>(xkb_state_serialize_layout(current, XKB_STATE_LAYOUT_LATCHED)),
            static_cast<int32_t>(xkb_state_serialize_layout(current, XKB_STATE_LAYOUT_LOCKED)));
        xkb_state_unref(current);
    }
    return true;
}

void X11Window::handleXkbEvent(const void* raw)
{
    // Every XKB event starts with its own type and the device it is about.
    struct Head {
        uint8_t responseType;
        uint8_t xkbType;
        uint16_t sequence;
        xcb_timestamp_t time;
        uint8_t deviceID;
    };
    // Head mirrors the common prefix of the XKB event structs up to the device id, so the kind can
    // be read before the event is cast to its own struct.
    const auto* head = static_cast<const Head*>(raw);
    // Events about any other device are ignored; only the core keyboard's keymap and state are
    // tracked.
    if (head->deviceID != keyboardDevice) return;
    switch (head->xkbType) {
    case XCB_XKB_NEW_KEYBOARD_NOTIFY: {
        const auto* e = static_cast<const xcb_xkb_new_keyboard_notify_event_t*>(raw);
        // A new keyboard forces a reload only when its key codes changed, the one detail selected
        // for it.
        if (e->changed & XCB_XKB_NKN_DETAIL_KEYCODES) reloadKeymap();
        break;
    }
    case XCB_XKB_MAP_NOTIFY: reloadKeymap(); break;
    case XCB_XKB_STATE_NOTIFY: {
        const auto* e = static_cast<const xcb_xkb_state_notify_event_t*>(raw);
        // A state change is applied directly and needs no reload.
        keyboard.updateState(e->baseMods, e->latchedMods, e->lockedMods, e->baseGroup, e->latchedGroup,
                             e->lockedGroup);
        break;
    }
    default: break;
    }
}

// The order matters. The run loop stops calling handle first, the focus is handed back while the
// window still exists, and then the gc and the window are freed.
X11Window::~X11Window()
{
    if (loop) loop->unregisterEventHandler(this);
    loop = nullptr;
    if (connection) {
        if (focusTaken) releaseKeyboardFocus();
        if (gc) xcb_free_gc(connection, gc);
        if (window) xcb_destroy_window(connection, window);
        // Make sure the server has destroyed the window before the host goes on.
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        xcb_disconnect(connection);
    }
}

void X11Window::resize(int width, int height)
{
    // Non-positive or unchanged sizes send nothing. windowWidth and windowHeight are also
    // present's clip, so they change only together with the window.
    if (width <= 0 || height <= 0 || (width == windowWidth && height == windowHeight)) return;
    windowWidth = width;
    windowHeight = height;
    const uint32_t values[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    xcb_flush(connection);
}

// Clips the rectangle to both the image and the window, copies it row by row into a packed buffer,
// and sends it in bands of whole rows, one put_image request per band.
void X11Window::present(const uint8_t* pixels, int stride, int imageWidth, int imageHeight, int x, int y,
                        int w, int h)
{
    if (!pixels) return;
    // Example: an 800 by 600 image in an 800 by 600 window, with x = -10, y = 590, w = 100 and h =
    // 50, clips to x0 = 0, y0 = 590, x1 = 90 and y1 = 600, which is 90 pixels by 10 rows.
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min({x + w, imageWidth, windowWidth});
    const int y1 = std::min({y + h, imageHeight, windowHeight});
    if (x1 <= x0 || y1 <= y0) return;
    const int cw = x1 - x0;
    const size_t rowBytes = static_cast<size_t>(cw) * 4;
    // Keeps 1024 bytes of the server's limit for the request header, and never goes below 1024
    // bytes.
    const size_t limit =
        std::min<size_t>(kMaxUploadBytes, maxRequestBytes > 1024 ? maxRequestBytes - 1024 : 1024);
    // Example: a clipped width of 800 gives 3200-byte rows and 262144 / 3200 = 81 rows per band,
    // so a full 600-row update takes eight requests, seven of 81 rows and one of 33. A row wider
    // than the limit still goes as one row per band.
    const int bandRows = std::max<int>(1, static_cast<int>(limit / rowBytes));
    std::vector<uint8_t> band;
    for (int row = y0; row < y1; row += bandRows) {
        const int rows = std::min(bandRows, y1 - row);
        // Source rows lie stride bytes apart, but put_image takes them packed at the clipped
        // width, hence the copy.
        band.resize(rowBytes * rows);
        for (int r = 0; r < rows; ++r)
            std::memcpy(band.data() + r * rowBytes, pixels + static_cast<size_t>(row + r) * stride + x0 * 4,
                        rowBytes);
        // Z-pixmap at the window's depth takes the 4-byte pixels as they are. Nothing is flushed
        // here; the caller flushes after its last rectangle.
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, static_cast<uint16_t>(cw),
                      static_cast<uint16_t>(rows), static_cast<int16_t>(x0), static_cast<int16_t>(row), 0,
                      depth, static_cast<uint32_t>(band.size()), band.data());
    }
}

void X11Window::flush()
{
    if (connection) xcb_flush(connection);
}

// A get-input-focus round trip: when its reply arrives, the server has handled every request sent
// before it.
void X11Window::sync()
{
    if (connection)
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Remembers who had the focus so that releaseKeyboardFocus can give it back; a second call while
// the focus is taken does nothing. If the server does not answer, previousFocus keeps its earlier
// value.
void X11Window::takeKeyboardFocus()
{
    if (focusTaken) return;
    if (auto reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)) {
        previousFocus = reply->focus;
        std::free(reply);
    }
    // If this window becomes unviewable, the server moves the focus to its parent.
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    xcb_flush(connection);
    focusTaken = true;
}

// The flag is cleared first, so a failed query never leaves it set. The focus is given back only
// if this window still holds it.
void X11Window::releaseKeyboardFocus()
{
    if (!focusTaken) return;
    focusTaken = false;
    auto reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const bool stillOurs = reply && reply->focus == window;
    std::free(reply);
    if (!stillOurs) return; // someone else took it meanwhile; leave it there
    // Falls back to PointerRoot when nothing was recorded, or when the recorded focus was this
    // window itself.
    const uint32_t target = previousFocus != XCB_NONE && previousFocus != window
                                ? previousFocus
                                : static_cast<uint32_t>(XCB_INPUT_FOCUS_POINTER_ROOT);
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, target, XCB_CURRENT_TIME);
    // A round trip, so the change is done before the caller goes on, as when the destructor then
    // destroys the window.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Drains xcb's queue without blocking. This includes events xcb read while it waited for replies,
// which no longer show on the descriptor. Each event is freed after handle returns.
void X11Window::dispatchEvents()
{
    if (!connection) return;
    if (xcb_connection_has_error(connection)) {
        // A dead connection stays readable; stop listening to it.
        if (loop) loop->unregisterEventHandler(this);
        return;
    }
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        handle(event);
        std::free(event);
        if (!connection) break;
    }
}

// Buttons 1 to 3 come from the event's mask; the two extra buttons come from heldButtons, which
// the press and release cases keep.
uint32_t X11Window::buttonStateFromMask(uint16_t state) const
{
    uint32_t bits = modifierBits(state);
    if (state & XCB_BUTTON_MASK_1) bits |= kLeft;
    if (state & XCB_BUTTON_MASK_2) bits |= kMiddle;
    if (state & XCB_BUTTON_MASK_3) bits |= kRight;
    // The core protocol has no mask bits for buttons 8 and 9.
    bits |= heldButtons & (kButton4 | kButton5);
    return bits;
}

// Every case first checks that the event is for this window; other windows' events and unknown
// types are dropped.
void X11Window::handle(const void* raw)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(raw);
    // The high bit marks an event another client sent; masking it off handles those like the
    // server's own. Every XKB event arrives with the one code xkbFirstEvent, and a value of 0
    // means no XKB events are expected.
    if (xkbFirstEvent != 0 && (event->response_type & 0x7F) == xkbFirstEvent) {
        handleXkbEvent(raw);
        return;
    }
    switch (event->response_type & 0x7F) {
    case XCB_EXPOSE: {
        const auto* e = reinterpret_cast<const xcb_expose_event_t*>(event);
        if (e->window != window) break;
        // A series of exposures (count says how many follow) is repainted
        // as one rectangle once its last one has arrived.
        const int x0 = e->x, y0 = e->y, x1 = e->x + e->width, y1 = e->y + e->height;
        // An empty union, where right is not past left, starts afresh; otherwise the new rectangle
        // widens it. Example: (0, 0, 10 by 10) with count 1, then (20, 5, 5 by 5) with count 0,
        // delivers onExpose(0, 0, 25, 10).
        if (exposeRight <= exposeLeft) {
            exposeLeft = x0, exposeTop = y0, exposeRight = x1, exposeBottom = y1;
        } else {
            exposeLeft = std::min(exposeLeft, x0), exposeTop = std::min(exposeTop, y0);
            exposeRight = std::max(exposeRight, x1), exposeBottom = std::max(exposeBottom, y1);
        }
        if (e->count == 0) {
            const int x = exposeLeft, y = exposeTop, w = exposeRight - exposeLeft,
                      h = exposeBottom - exposeTop;
            // Setting right equal to left marks the union empty for the next series.
            exposeLeft = exposeRight = 0;
            delegate->onExpose(x, y, w, h);
        }
        break;
    }
    case XCB_BUTTON_PRESS: {
        const auto* e = reinterpret_cast<const xcb_button_press_event_t*>(event);
        if (e->event != window) break;
        const uint32_t mods = modifierBits(e->state);
        // The event's state holds the buttons down before this press, so a
        // control can tell a left press alone from one with others held.
        const uint32_t held = buttonStateFromMask(e->state);
        // Buttons 4 to 7 are one wheel step each: 4 gives dy = 1, 5 gives dy = -1, 6 gives dx = -1
        // and 7 gives dx = 1. These presses neither capture the pointer nor count toward a double
        // click.
        if (e->detail >= 4 && e->detail <= 7) {
            const float dy = e->detail == 4 ? 1.f : e->detail == 5 ? -1.f : 0.f;
            const float dx = e->detail == 6 ? -1.f : e->detail == 7 ? 1.f : 0.f;
            delegate->onWheel(e->event_x, e->event_y, dx, dy, mods);
            break;
        }
        const uint32_t bit = buttonBit(e->detail);
        if (!bit) break;
        // The time difference is taken in unsigned 32-bit arithmetic, so a server clock that wraps
        // between two presses still gives the small true difference.
        bool doubleClick = lastPressValid && lastPressButton == bit &&
                           static_cast<uint32_t>(e->time - lastPressTime) <= kDoubleClickMs &&
                           std::abs(e->event_x - lastPressX) <= kDoubleClickDistance &&
                           std::abs(e->event_y - lastPressY) <= kDoubleClickDistance;
        // A third press starts a new pair.
        lastPressValid = !doubleClick;
        // Example: presses at 1000 ms and 1300 ms within 4 pixels make a double click. A third
        // press at 1500 ms is a plain press and starts a new pair.
        lastPressButton = bit;
        lastPressTime = e->time;
        lastPressX = e->event_x;
        lastPressY = e->event_y;
        // Recorded so that a release without its press, or after a cancel, is ignored, and so that
        // motion can report the extra buttons.
        heldButtons |= bit;
        // The press's implicit grab keeps the pointer ours until release.
        capturing = true;
        // The delegate gets this button, the buttons already down, the modifiers and, on the
        // second press of a pair, kDoubleClick.
        delegate->onMouseDown(e->event_x, e->event_y,
                              bit | held | (doubleClick ? static_cast<uint32_t>(kDoubleClick) : 0u));
        break;
    }
    case XCB_BUTTON_RELEASE: {
        const auto* e = reinterpret_cast<const xcb_button_release_event_t*>(event);
        if (e->event != window) break;
        const uint32_t bit = buttonBit(e->detail);
        if (!bit) break;                 // wheel releases
        if (!(heldButtons & bit)) break; // its press was cancelled or not ours
        heldButtons &= ~bit;
        // Capture ends when the last held button is released.
        if (!(heldButtons & (kLeft | kMiddle | kRight | kButton4 | kButton5))) capturing = false;
        // Only the released button and the modifiers are passed, not the buttons still held.
        delegate->onMouseUp(e->event_x, e->event_y, bit | modifierBits(e->state));
        break;
    }
    case XCB_MOTION_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
        if (e->event != window) break;
        delegate->onMouseMove(e->event_x, e->event_y, buttonStateFromMask(e->state));
        break;
    }
    case XCB_LEAVE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_leave_notify_event_t*>(event);
        // Another client grabbed the pointer while we held it.
        if (e->event == window && e->mode == XCB_NOTIFY_MODE_GRAB && capturing) {
            // Held buttons are forgotten, so their later releases are dropped, and the delegate is
            // told that the drag ended.
            capturing = false;
            heldButtons = 0;
            delegate->onMouseCancel();
        }
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
        // An unmapped window gets no more releases either, so the capture is cancelled the same
        // way.
        if (e->window == window && capturing) {
            capturing = false;
            heldButtons = 0;
            delegate->onMouseCancel();
        }
        break;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        const auto* e = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (e->event != window) break;
        KeyEvent key;
        // Presses and releases share one struct, and only down tells them apart.
        key.down = (event->response_type & 0x7F) == XCB_KEY_PRESS;
        key.modifiers = modifierBits(e->state);
        // Without a ready keymap the event still goes out, with its modifiers but without a keysym
        // or text from the keyboard.
        if (keyboard.ready()) {
            // Without XKB state events the event's own state is the best there is.
            if (!xkbEvents) keyboard.updateFromCoreState(e->state);
            // The keyboard turns the key code into a keysym and the text that key produces.
            const XkbKeyboard::Key k = key.down ? keyboard.press(e->detail) : keyboard.release(e->detail);
            key.keysym = k.keysym;
            key.text = k.text;
        }
        delegate->onKey(key);
        break;
    }
    default: break;
    }
}

} // namespace X11
} // namespace VSTGUI

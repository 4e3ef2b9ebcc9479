/*
 * Opens a private X connection, creates and maps a fixed-size top-level window, and gives tests
 * ways to inspect it. create sets the title, asks the window manager for close messages, and pins
 * the size hints before mapping. pump drains queued events and turns a close message or a broken
 * connection into closeRequested. children, geometry and capture ask the server directly; sync is
 * a round trip that the other calls use, so the server has handled their requests.
 */
#include "tools/editorhost/HostWindow.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>

namespace Larkvane {

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    // The reply is heap-allocated by xcb and freed here; a failed request gives XCB_ATOM_NONE.
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
}

} // namespace

std::unique_ptr<HostWindow> HostWindow::create(int width, int height, const std::string& title,
                                               std::string& error)
{
    // Every early return below destroys w, and its destructor disconnects. xcb_connect returns a
    // connection object even on failure, and that object has to be disconnected too.
    std::unique_ptr<HostWindow> w(new HostWindow());
    int screenNumber = 0;
    w->conn = xcb_connect(nullptr, &screenNumber);
    if (!w->conn || xcb_connection_has_error(w->conn)) {
        error = "cannot open the X display (is DISPLAY set?)";
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(w->conn));
    // screenNumber is the screen named by DISPLAY; the loop steps the roots iterator to it and
    // stops early if the setup lists fewer screens.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        error = "no X screen";
        return nullptr;
    }
    xcb_screen_t* screen = it.data;
    w->window = xcb_generate_id(w->conn);
    // Values go in the order of their mask bits, so the back pixel comes before the event mask.
    const uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(w->conn, XCB_COPY_FROM_PARENT, w->window, screen->root, 0, 0,
                      static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(w->conn, XCB_PROP_MODE_REPLACE, w->window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.data());
    w->protocolsAtom = atom(w->conn, "WM_PROTOCOLS");
    w->deleteAtom = atom(w->conn, "WM_DELETE_WINDOW");
    // Listing WM_DELETE_WINDOW in WM_PROTOCOLS makes the window manager send a client message on
    // close, which pump reads. If either atom could not be interned, the window goes without it.
    if (w->protocolsAtom && w->deleteAtom)
        xcb_change_property(w->conn, XCB_PROP_MODE_REPLACE, w->window, w->protocolsAtom, XCB_ATOM_ATOM, 32, 1,
                            &w->deleteAtom);
    w->currentWidth = width;
    w->currentHeight = height;
    // The size hints are set before mapping, so the window manager sees the fixed size when it
    // first manages the window.
    w->setSizeHints(width, height);
    xcb_map_window(w->conn, w->window);
    // Waits until the server has created and mapped the window before callers get its id.
    w->sync();
    return w;
}

HostWindow::~HostWindow()
{
    if (conn) {
        if (window) xcb_destroy_window(conn, window);
        // Flushes so the destroy request is sent before the connection closes.
        xcb_flush(conn);
        xcb_disconnect(conn);
    }
}

int HostWindow::fd() const { return xcb_get_file_descriptor(conn); }

void HostWindow::setSizeHints(int width, int height)
{
    // WM_NORMAL_HINTS: flags PMinSize | PMaxSize, then min and max size.
    uint32_t hints[18] = {};
    // Flag bits 4 and 5 are PMinSize and PMaxSize. Words 5 and 6 are the minimum width and height,
    // and words 7 and 8 the maximum, so equal values pin the size.
    hints[0] = (1u << 4) | (1u << 5);
    hints[5] = hints[7] = static_cast<uint32_t>(width);
    hints[6] = hints[8] = static_cast<uint32_t>(height);
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                        32, 18, hints);
}

void HostWindow::resize(int width, int height)
{
    currentWidth = width;
    currentHeight = height;
    // The hints change before the configure request, so the new size lies within the bounds the
    // window manager sees.
    setSizeHints(width, height);
    const uint32_t values[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    xcb_configure_window(conn, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    xcb_flush(conn);
}

void HostWindow::pump()
{
    while (xcb_generic_event_t* e = xcb_poll_for_event(conn)) {
        // The top bit marks events sent by another client, as the window manager's close message
        // is, so it is masked off before comparing.
        if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
            auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
            if (m->type == protocolsAtom && m->data.data32[0] == deleteAtom) closing = true;
        }
        // Each event is allocated by xcb and has to be freed, whatever its type.
        std::free(e);
    }
    // A broken connection also counts as a close, so a loop waiting on closeRequested ends when
    // the server goes away.
    if (xcb_connection_has_error(conn)) closing = true;
}

std::vector<uint32_t> HostWindow::children() const
{
    std::vector<uint32_t> result;
    // A failed query leaves the list empty.
    if (auto* reply = xcb_query_tree_reply(conn, xcb_query_tree(conn, window), nullptr)) {
        const xcb_window_t* kids = xcb_query_tree_children(reply);
        result.assign(kids, kids + xcb_query_tree_children_length(reply));
        std::free(reply);
    }
    return result;
}

bool HostWindow::geometry(uint32_t target, int& width, int& height) const
{
    auto* reply = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, target), nullptr);
    if (!reply) return false;
    width = reply->width;
    height = reply->height;
    std::free(reply);
    return true;
}

bool HostWindow::capture(uint32_t target, int& width, int& height, std::vector<uint32_t>& pixels) const
{
    if (!geometry(target, width, height)) return false;
    pixels.assign(static_cast<size_t>(width) * height, 0);
    // Row bands keep each reply well under the request limit.
    const int band = std::max(1, (1 << 20) / (width * 4));
    for (int y = 0; y < height; y += band) {
        const int rows = std::min(band, height - y);
        auto* reply = xcb_get_image_reply(conn,
                                          xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, target, 0,
                                                        static_cast<int16_t>(y), static_cast<uint16_t>(width),
                                                        static_cast<uint16_t>(rows), ~0u),
                                          nullptr);
        if (!reply) return false;
        const uint8_t* data = xcb_get_image_data(reply);
        const int length = xcb_get_image_data_length(reply);
        // Fails unless the server sent at least 4 bytes for every pixel asked for; rows already
        // copied stay in pixels.
        if (length < width * rows * 4) {
            std::free(reply);
            return false;
        }
        for (int r = 0; r < rows; ++r)
            for (int x = 0; x < width; ++x) {
                uint32_t v;
                std::memcpy(&v, data + (static_cast<size_t>(r) * width + x) * 4, 4);
                // Only the low 24 bits are kept, so any alpha or padding byte reads as 0.
                pixels[static_cast<size_t>(y + r) * width + x] = v & 0xFFFFFF;
            }
        std::free(reply);
    }
    return true;
}

void HostWindow::sync() const
{
    // GetInputFocus is used only as a cheap request that has a reply; once the reply arrives,
    // every earlier request has been handled.
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
}

} // namespace Larkvane

/*
 * Drives the X server through XTEST for window tests. The constructor checks for the extension and
 * copies the server's keyboard map. find looks a keysym up in that copy, and key, keyDown and
 * keyUp turn it into fake key events, adding Shift for the second level. prepareText writes
 * missing characters onto empty key codes and re-reads the map, so it has to run before the text
 * is typed. Every sending call ends with sync, so each event has been handled before the call
 * returns.
 */
#include "tools/editorhost/XTestInput.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace Larkvane {

namespace {

constexpr uint32_t kShiftL = 0xFFE1;

uint32_t keysymForCodePoint(uint32_t cp)
{
    // Printable Latin-1 code points are their own keysyms; all others use the X convention of
    // 0x01000000 plus the code point. For example, 0xE9 stays 0xE9 and 0x20AC becomes 0x010020AC.
    if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) return cp;
    return 0x01000000u | cp;
}

} // namespace

std::vector<uint32_t> utf8CodePoints(const std::string& text)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The sequence length comes from the lead byte's high bits: 110xxxxx gives 2, 1110xxxx
        // gives 3 and 11110xxx gives 4. A stray continuation byte, or a byte of 0xF8 or above,
        // gives 0.
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A bad lead byte, or a sequence cut off by the end of the text, is skipped one byte at a
        // time; the next byte is tried as a new start.
        if (n == 0 || i + n > text.size()) {
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4.
        // For C3 A9 this gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

XTestInput::XTestInput(xcb_connection_t* connection) : conn(connection)
{
    auto* reply = xcb_test_get_version_reply(conn, xcb_test_get_version(conn, 2, 1), nullptr);
    ok = reply != nullptr;
    std::free(reply);
    // The map is read even without XTEST, so find still works.
    readMapping();
}

void XTestInput::readMapping()
{
    const xcb_setup_t* setup = xcb_get_setup(conn);
    minKeycode = setup->min_keycode;
    maxKeycode = setup->max_keycode;
    auto* reply = xcb_get_keyboard_mapping_reply(
        conn, xcb_get_keyboard_mapping(conn, minKeycode, static_cast<uint8_t>(maxKeycode - minKeycode + 1)),
        nullptr);
    keysyms.clear();
    perKeycode = 0;
    if (!reply) return;
    // The table has one row of perKeycode keysyms for each key code from minKeycode up, with row k
    // belonging to key code minKeycode + k. A failed read leaves perKeycode at 0, so find always
    // fails.
    perKeycode = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
    std::free(reply);
}

bool XTestInput::find(uint32_t keysym, Place& place)
{
    if (perKeycode <= 0) return false;
    const int count = static_cast<int>(keysyms.size()) / perKeycode;
    // Every key code's unshifted level is searched before any shifted level, so a keysym found on
    // both is typed without Shift.
    for (int level = 0; level < 2 && level < perKeycode; ++level)
        for (int k = 0; k < count; ++k)
            if (keysyms[static_cast<size_t>(k) * perKeycode + level] == keysym) {
                place.keycode = static_cast<uint8_t>(minKeycode + k);
                place.shifted = level == 1;
                return true;
            }
    return false;
}

bool XTestInput::prepareText(const std::string& utf8)
{
    for (uint32_t cp : utf8CodePoints(utf8)) {
        const uint32_t sym = keysymForCodePoint(cp);
        Place p;
        // Characters the map can already produce are left alone.
        if (find(sym, p)) continue;
        // A key code without any symbol takes the character on both levels.
        const int count = static_cast<int>(keysyms.size()) / perKeycode;
        int spare = -1;
        // Empty key codes are searched from the highest down, and the first one found is used.
        for (int k = count - 1; k >= 0 && spare < 0; --k) {
            bool empty = true;
            for (int l = 0; l < perKeycode; ++l)
                if (keysyms[static_cast<size_t>(k) * perKeycode + l] != 0) empty = false;
            if (empty) spare = k;
        }
        // When no key code is free this returns false; characters added earlier in the text stay
        // in the map.
        if (spare < 0) return false;
        std::vector<xcb_keysym_t> row(perKeycode, 0);
        row[0] = sym;
        // The character goes on both levels, so a held Shift still types it.
        if (perKeycode > 1) row[1] = sym;
        xcb_change_keyboard_mapping(conn, 1, static_cast<uint8_t>(minKeycode + spare),
                                    static_cast<uint8_t>(perKeycode), row.data());
        // The round trip makes the server apply the change before it is read back, so the next
        // character sees the new row as taken.
        sync();
        readMapping();
    }
    return true;
}

void XTestInput::moveTo(uint32_t window, int x, int y)
{
    // Motion is given in root coordinates.
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    // If the translation fails, (x, y) is used as given, as root coordinates.
    int rx = x, ry = y;
    auto* reply = xcb_translate_coordinates_reply(
        conn, xcb_translate_coordinates(conn, window, root, static_cast<int16_t>(x), static_cast<int16_t>(y)),
        nullptr);
    if (reply) {
        rx = reply->dst_x;
        ry = reply->dst_y;
        std::free(reply);
    }
    // Motion is sent relative to the root window; x and y must fit in 16 bits.
    xcb_test_fake_input(conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, static_cast<int16_t>(rx),
                        static_cast<int16_t>(ry), 0);
    sync();
}

void XTestInput::press(int button)
{
    // The detail field carries the button number, and no window or position is given.
    xcb_test_fake_input(conn, XCB_BUTTON_PRESS, static_cast<uint8_t>(button), XCB_CURRENT_TIME, XCB_NONE, 0,
                        0, 0);
    sync();
}

void XTestInput::release(int button)
{
    xcb_test_fake_input(conn, XCB_BUTTON_RELEASE, static_cast<uint8_t>(button), XCB_CURRENT_TIME, XCB_NONE, 0,
                        0, 0);
    sync();
}

void XTestInput::click(uint32_t window, int x, int y, int button)
{
    moveTo(window, x, y);
    press(button);
    release(button);
}

void XTestInput::keyDown(uint32_t keysym)
{
    Place p;
    if (!find(keysym, p)) return;
    Place shift;
    // Shift goes down before the key, and only when the keysym was found on the shifted level and
    // the map has Shift_L.
    if (p.shifted && find(kShiftL, shift))
        xcb_test_fake_input(conn, XCB_KEY_PRESS, shift.keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(conn, XCB_KEY_PRESS, p.keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void XTestInput::keyUp(uint32_t keysym)
{
    Place p;
    if (!find(keysym, p)) return;
    // Release runs in the reverse order of keyDown: the key first, then Shift.
    xcb_test_fake_input(conn, XCB_KEY_RELEASE, p.keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Place shift;
    if (p.shifted && find(kShiftL, shift))
        xcb_test_fake_input(conn, XCB_KEY_RELEASE, shift.keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

bool XTestInput::key(uint32_t keysym)
{
    Place p;
    // An unknown keysym returns false without sending anything.
    if (!find(keysym, p)) return false;
    keyDown(keysym);
    keyUp(keysym);
    return true;
}

bool XTestInput::type(const std::string& utf8)
{
    bool all = true;
    // key comes before && all, so every character is tried even after one fails; the result is
    // false if any failed.
    for (uint32_t cp : utf8CodePoints(utf8)) all = key(keysymForCodePoint(cp)) && all;
    return all;
}

// Waits for the reply so the server has processed every fake event sent before.
void XTestInput::sync() { std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr)); }

} // namespace Larkvane

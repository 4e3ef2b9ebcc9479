#pragma once
// Real input for window tests: pointer motion, button and key events sent
// to the X server through the XTEST extension, as if a user made them.
// Keys are found in the server's keyboard map; characters the map lacks are
// added on spare key codes (call `prepareText` before the window under test
// reads its keymap).

#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace Larkvane {

class XTestInput {
public:
    explicit XTestInput(xcb_connection_t* connection);
    bool available() const { return ok; }

    // Moves the pointer to (x, y) inside window.
    void moveTo(uint32_t window, int x, int y);
    void press(int button);
    void release(int button);
    void click(uint32_t window, int x, int y, int button = 1);
    // Presses and releases the key that produces keysym (with Shift when the
    // keysym sits on the shifted level).
    bool key(uint32_t keysym);
    void keyDown(uint32_t keysym);
    void keyUp(uint32_t keysym);
    // Makes sure every character of the UTF-8 text can be typed.
    bool prepareText(const std::string& utf8);
    bool type(const std::string& utf8);
    // Sends everything and waits for the server to have handled it.
    void sync();

private:
    struct Place {
        uint8_t keycode = 0;
        bool shifted = false;
    };
    bool find(uint32_t keysym, Place& place);
    void readMapping();

    xcb_connection_t* conn;
    bool ok = false;
    uint8_t minKeycode = 8, maxKeycode = 255;
    int perKeycode = 0;
    std::vector<uint32_t> keysyms;
};

// Code points of a UTF-8 text; invalid bytes are skipped.
std::vector<uint32_t> utf8CodePoints(const std::string& text);

} // namespace Larkvane

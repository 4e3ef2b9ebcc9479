/*
 * Declares the bit values for mouse buttons and modifier keys, the CButtonState wrapper that
 * splits one event's bits into a button part and a modifier part, and the result codes, wheel axes
 * and key codes used by mouse and keyboard events.
 */
#pragma once
#include <cstdint>

namespace VSTGUI {

// Bit 0 is not used; kDoubleClick and kMouseWheelInverted are in neither the button mask nor the
// modifier mask.
enum CButton : int32_t {
    kLButton = 1 << 1,
    kMButton = 1 << 2,
    kRButton = 1 << 3,
    kShift = 1 << 4,
    kControl = 1 << 5,
    kAlt = 1 << 6,
    kApple = 1 << 7,
    kButton4 = 1 << 8,
    kButton5 = 1 << 9,
    kDoubleClick = 1 << 10,
    kMouseWheelInverted = 1 << 11,
};

// Mouse buttons and modifier keys of one mouse event.
class CButtonState {
public:
    // Converts implicitly both from and to int32_t, so plain CButton values and sums of them can
    // be passed in and compared directly.
    constexpr CButtonState(int32_t s = 0) : state(s) {}
    constexpr operator int32_t() const { return state; }
    constexpr int32_t getButtonState() const
    {
        return state & (kLButton | kMButton | kRButton | kButton4 | kButton5);
    }
    constexpr int32_t getModifierState() const { return state & (kShift | kControl | kAlt | kApple); }
    // True only when the left button is the one button down; modifiers are masked off, so
    // kLButton|kShift counts as a left click, but kLButton|kRButton does not.
    constexpr bool isLeftButton() const { return getButtonState() == kLButton; }
    constexpr bool isDoubleClick() const { return (state & kDoubleClick) != 0; }
    constexpr CButtonState operator&(int32_t m) const { return CButtonState(state & m); }
    constexpr bool operator==(const CButtonState& o) const { return state == o.state; }
    constexpr bool operator!=(const CButtonState& o) const { return state != o.state; }

private:
    int32_t state;
};

enum CMouseEventResult {
    kMouseEventNotImplemented = 0,
    kMouseEventHandled,
    kMouseEventNotHandled,
    kMouseDownEventHandledButDontNeedMovedOrUpEvents,
    kMouseMoveEventHandledButDontNeedMoreEvents,
};

enum CMouseWheelAxis { kMouseWheelAxisX = 0, kMouseWheelAxisY };

// A key event: character is a Unicode code point (0 for a special key),
// virt one of the VKEY values, modifier a set of MODIFIER bits.
struct VstKeyCode {
    // Defaults to zero, which is neither a VirtualKey value (they start at 1) nor a KeyModifier
    // bit.
    int32_t character = 0;
    uint8_t virt = 0;
    uint8_t modifier = 0;
};

enum VirtualKey : uint8_t {
    VKEY_BACK = 1,
    VKEY_TAB,
    VKEY_CLEAR,
    VKEY_RETURN,
    VKEY_PAUSE,
    VKEY_ESCAPE,
    VKEY_SPACE,
    VKEY_NEXT,
    VKEY_END,
    VKEY_HOME,
    VKEY_LEFT,
    VKEY_UP,
    VKEY_RIGHT,
    VKEY_DOWN,
    VKEY_PAGEUP,
    VKEY_PAGEDOWN,
    VKEY_SELECT,
    VKEY_PRINT,
    VKEY_ENTER,
    VKEY_SNAPSHOT,
    VKEY_INSERT,
    VKEY_DELETE,
};

// These bits differ from the CButton modifier bits (MODIFIER_SHIFT is 1, kShift is 16), so the two
// sets cannot be mixed.
enum KeyModifier : uint8_t {
    MODIFIER_SHIFT = 1 << 0,
    MODIFIER_ALTERNATE = 1 << 1,
    MODIFIER_COMMAND = 1 << 2,
    MODIFIER_CONTROL = 1 << 3,
};

} // namespace VSTGUI

#pragma once
// The keyboard as xkbcommon models it: a keymap, the modifier and group
// state, and the compose table of the user's locale, so that keys give the
// text they give in any other program on the desktop, dead keys and
// compose sequences included. Whoever owns it feeds it the keymap and the
// state the server reports; it needs no X connection of its own.

#include <cstdint>
#include <string>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

namespace VSTGUI {
namespace X11 {

class XkbKeyboard {
public:
    // `composeLocale` names the compose table (for example "de_DE.UTF-8");
    // null takes the locale from LC_ALL, LC_CTYPE or LANG. A locale without
    // a table of its own falls back to the UTF-8 default one.
    explicit XkbKeyboard(const char* composeLocale = nullptr);
    ~XkbKeyboard();
    XkbKeyboard(const XkbKeyboard&) = delete;
    XkbKeyboard& operator=(const XkbKeyboard&) = delete;

    xkb_context* context() const { return ctx; }
    // Adopts the keymap (its reference passes to this object) with a fresh
    // state and a fresh compose state; false (keeping the old one) for null.
    bool adoptKeymap(xkb_keymap* keymap);
    // A keymap compiled from rule names (rules, model, layout, variant,
    // options; null or empty for the defaults).
    bool useKeymapFromNames(const char* rules, const char* model, const char* layout, const char* variant,
                            const char* options);
    bool ready() const { return state != nullptr; }
    bool composing() const;

    // The state as the server reports it in XKB state events.
    void updateState(uint32_t baseMods, uint32_t latchedMods, uint32_t lockedMods, int32_t baseGroup,
                     int32_t latchedGroup, int32_t lockedGroup);
    // Without XKB events: the modifiers and group of a core key event's state.
    void updateFromCoreState(uint16_t coreState);

    struct Key {
        uint32_t keysym = 0;
        std::string text; // UTF-8, empty for keys without text and inside a compose sequence
    };
    // A key press (X keycode): its keysym and the text it gives after the
    // compose sequence it may end or take part in.
    Key press(uint32_t keycode);
    // A key release: the keysym only.
    Key release(uint32_t keycode) const;

private:
    void resetCompose();

    xkb_context* ctx = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    xkb_compose_table* composeTable = nullptr;
    xkb_compose_state* composeState = nullptr;
};

} // namespace X11
} // namespace VSTGUI

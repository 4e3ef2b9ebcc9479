/*
 * Turns X keycodes into keysyms and UTF-8 text with xkbcommon, passing each pressed keysym through
 * the locale's compose state before falling back to per-key text. The constructor builds the
 * context and compose table. A keymap must then be adopted, directly or from rule names, before
 * press or release give anything. The owner keeps the modifier and group state current with
 * updateState or updateFromCoreState. Adopting a keymap swaps keymap and state together and drops
 * any compose sequence under way.
 */
#include "viewframework/x11/XkbKeyboard.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>

namespace VSTGUI {
namespace X11 {

namespace {

// The locale whose compose table applies, by the usual precedence.
const char* localeFromEnvironment()
{
    // LC_ALL overrides LC_CTYPE, which overrides LANG; a variable that is set but empty counts as
    // unset, and with none set the C locale is used.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != 0) return value;
    }
    return "C";
}

// Text a key may hand to a text field: no control characters.
std::string printable(const char* text, int length)
{
    // An empty or negative length yields no text.
    if (length <= 0) return {};
    const auto first = static_cast<unsigned char>(text[0]);
    // Only the first byte is checked: Backspace (0x08), Return (0x0D), Escape (0x1B) and Delete
    // (0x7F) give no text, while a UTF-8 lead byte is 0x80 or above and passes.
    if (first < 0x20 || first == 0x7F) return {};
    return std::string(text, static_cast<size_t>(length));
}

} // namespace

XkbKeyboard::XkbKeyboard(const char* composeLocale)
{
    ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // Without a context every other member stays null, so ready() is false and press and release
    // return empty keys.
    if (!ctx) return;
    const char* locale = composeLocale ? composeLocale : localeFromEnvironment();
    composeTable = xkb_compose_table_new_from_locale(ctx, locale, XKB_COMPOSE_COMPILE_NO_FLAGS);
    // "C", "POSIX" and locales without a table of their own: the UTF-8 default.
    if (!composeTable)
        composeTable = xkb_compose_table_new_from_locale(ctx, "C.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
    // Without any compose table composeState stays null, and press goes straight to plain per-key
    // text.
    if (composeTable) composeState = xkb_compose_state_new(composeTable, XKB_COMPOSE_STATE_NO_FLAGS);
}

XkbKeyboard::~XkbKeyboard()
{
    if (composeState) xkb_compose_state_unref(composeState);
    if (composeTable) xkb_compose_table_unref(composeTable);
    if (state) xkb_state_unref(state);
    if (keymap) xkb_keymap_unref(keymap);
    if (ctx) xkb_context_unref(ctx);
}

bool XkbKeyboard::adoptKeymap(xkb_keymap* map)
{
    if (!map) return false;
    xkb_state* fresh = xkb_state_new(map);
    if (!fresh) {
        // The reference passed in is dropped on failure too, so the caller never unrefs it; the
        // old keymap and state stay in use.
        xkb_keymap_unref(map);
        return false;
    }
    // The new state is built before the old pair is released, so a failure above leaves the
    // keyboard as it was.
    if (state) xkb_state_unref(state);
    if (keymap) xkb_keymap_unref(keymap);
    keymap = map;
    state = fresh;
    resetCompose();
    return true;
}

bool XkbKeyboard::useKeymapFromNames(const char* rules, const char* model, const char* layout,
                                     const char* variant, const char* options)
{
    if (!ctx) return false;
    const xkb_rule_names names{rules, model, layout, variant, options};
    return adoptKeymap(xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

bool XkbKeyboard::composing() const
{
    return composeState && xkb_compose_state_get_status(composeState) == XKB_COMPOSE_COMPOSING;
}

void XkbKeyboard::updateState(uint32_t baseMods, uint32_t latchedMods, uint32_t lockedMods, int32_t baseGroup,
                              int32_t latchedGroup, int32_t lockedGroup)
{
    // Before a keymap is adopted the reported state has nowhere to go and is dropped.
    if (state)
        xkb_state_update_mask(
            state, baseMods, latchedMods, lockedMods, static_cast<xkb_layout_index_t>(baseGroup),
            static_cast<xkb_layout_index_t>(latchedGroup), static_cast<xkb_layout_index_t>(lockedGroup));
}

// Example: a core state of 0x2001 is Shift (bit 0) with group 1 (0x2001 >> 13 = 1); the modifiers
// go in as depressed and the group as locked, since the core state does not separate latched or
// locked parts.
void XkbKeyboard::updateFromCoreState(uint16_t coreState)
{
    // The core state carries the effective modifiers and, in bits 13 and 14,
    // the effective group.
    if (state) xkb_state_update_mask(state, coreState & 0xFF, 0, 0, 0, 0, (coreState >> 13) & 3);
}

void XkbKeyboard::resetCompose()
{
    if (composeState) xkb_compose_state_reset(composeState);
}

XkbKeyboard::Key XkbKeyboard::press(uint32_t keycode)
{
    Key key;
    if (!state) return key;
    // A key with several keysyms yields NoSymbol here; compose is then skipped and text comes from
    // the per-key path below.
    key.keysym = xkb_state_key_get_one_sym(state, keycode);
    // A keysym the compose state ignores, such as a modifier, leaves any sequence untouched and
    // falls through to the plain text below.
    if (composeState && key.keysym != XKB_KEY_NoSymbol &&
        xkb_compose_state_feed(composeState, key.keysym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(composeState)) {
        case XKB_COMPOSE_COMPOSING:
            // A dead key or a sequence under way: no text yet.
            key.text.clear();
            return key;
        case XKB_COMPOSE_COMPOSED: {
            char text[64] = {};
            // The buffer holds 63 bytes plus the terminator; a result of 64 or more means the text
            // was cut short, so no text is given rather than a truncated character.
            const int n = xkb_compose_state_get_utf8(composeState, text, sizeof text);
            const xkb_keysym_t composed = xkb_compose_state_get_one_sym(composeState);
            // The sequence's keysym replaces the last key's: dead_acute then e reports eacute
            // rather than e.
            if (composed != XKB_KEY_NoSymbol) key.keysym = composed;
            key.text = n < static_cast<int>(sizeof text) ? printable(text, n) : std::string();
            // Reset so the next press starts a new sequence instead of staying in the composed
            // status.
            resetCompose();
            return key;
        }
        case XKB_COMPOSE_CANCELLED:
            // A key that fits no sequence ends it and gives nothing itself.
            resetCompose();
            return key;
        case XKB_COMPOSE_NOTHING: break;
        }
    }
    char text[64] = {};
    const int n = xkb_state_key_get_utf8(state, keycode, text, sizeof text);
    // Same truncation rule as for composed text.
    if (n < static_cast<int>(sizeof text)) key.text = printable(text, n);
    return key;
}

XkbKeyboard::Key XkbKeyboard::release(uint32_t keycode) const
{
    Key key;
    // Release leaves the compose state alone, so a sequence under way survives key releases.
    if (state) key.keysym = xkb_state_key_get_one_sym(state, keycode);
    return key;
}

} // namespace X11
} // namespace VSTGUI

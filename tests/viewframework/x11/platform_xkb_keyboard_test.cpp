// Typing through xkbcommon as the editor's window does, without an X server:
// a German keymap compiled from rule names, the state fed in the way the
// server's XKB state events report it, and the compose table for dead keys.
#include "viewframework/x11/XkbKeyboard.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <string>
#include <vector>

using VSTGUI::X11::XkbKeyboard;

namespace {

// X keycodes of a pc105 keyboard (evdev codes + 8).
enum : uint32_t {
    kShift = 50,
    kAltGr = 108,
    kTilde = 49,   // TLDE: dead_circumflex on a German keyboard
    kAcute = 21,   // AE12: dead_acute
    kPlus = 35,    // AD12: AltGr gives dead_tilde in the deadtilde variant
    kUmlautU = 34, // AD11: ü
    kSharpS = 20,  // AE11: ß
    kSpace = 65,
    kReturn = 36,
    kA = 38,
    kD = 40,
    kE = 26,
    kG = 42,
    kN = 57,
    kQ = 24,
    kR = 27,
    kU = 30,
    kUsY = 29, // AD06: Y on a US keyboard, Z on a German one
};

// The server's side: its own state follows every key, and each change is
// reported to the keyboard as an XKB state event would report it.
struct TypingRig {
    explicit TypingRig(const char* layout, const char* variant)
    {
        ok = keyboard.useKeymapFromNames("evdev", "pc105", layout, variant, "");
        const xkb_rule_names names{"evdev", "pc105", layout, variant, ""};
        serverMap = xkb_keymap_new_from_names(keyboard.context(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        server = serverMap ? xkb_state_new(serverMap) : nullptr;
        ok = ok && server != nullptr;
    }
    ~TypingRig()
    {
        if (server) xkb_state_unref(server);
        if (serverMap) xkb_keymap_unref(serverMap);
    }
    void report()
    {
        keyboard.updateState(
            xkb_state_serialize_mods(server, XKB_STATE_MODS_DEPRESSED),
            xkb_state_serialize_mods(server, XKB_STATE_MODS_LATCHED),
            xkb_state_serialize_mods(server, XKB_STATE_MODS_LOCKED),
            static_cast<int32_t>(xkb_state_serialize_layout(server, XKB_STATE_LAYOUT_DEPRESSED)),
            static_cast<int32_t>(xkb_state_serialize_layout(server, XKB_STATE_LAYOUT_LATCHED)),
            static_cast<int32_t>(xkb_state_serialize_layout(server, XKB_STATE_LAYOUT_LOCKED)));
    }
    // Presses and releases the keys in order, the earlier ones held: {kShift, kG} is a capital G.
    void chord(std::vector<uint32_t> keys)
    {
        for (uint32_t k : keys) {
            const XkbKeyboard::Key key = keyboard.press(k);
            text += key.text;
            lastKeysym = key.keysym;
            // The press reaches the client before the state change it causes.
            xkb_state_update_key(server, k, XKB_KEY_DOWN);
            report();
        }
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
            keyboard.release(*it);
            xkb_state_update_key(server, *it, XKB_KEY_UP);
            report();
        }
    }
    XkbKeyboard keyboard{"de_DE.UTF-8"};
    xkb_keymap* serverMap = nullptr;
    xkb_state* server = nullptr;
    bool ok = false;
    std::string text;
    uint32_t lastKeysym = 0;
};

} // namespace

TEST(XkbKeyboard, GermanLettersAndDeadKeysGiveTheirText)
{
    TypingRig rig("de", "deadtilde");
    ASSERT_TRUE(rig.ok);
    // G r ü ß e, a space, then dead tilde + Shift N, a n d, dead acute + u.
    rig.chord({kShift, kG});
    for (uint32_t k : {kR, kUmlautU, kSharpS, kE, kSpace}) rig.chord({k});
    rig.chord({kAltGr, kPlus});
    EXPECT_TRUE(rig.keyboard.composing()) << "AltGr + plus is dead_tilde here";
    EXPECT_EQ(rig.text, "Gr\xC3\xBC\xC3\x9F"
                        "e ");
    rig.chord({kShift, kN});
    for (uint32_t k : {kA, kN, kD, kAcute, kU}) rig.chord({k});
    EXPECT_EQ(rig.text, "Gr\xC3\xBC\xC3\x9F"
                        "e \xC3\x91"
                        "and\xC3\xBA"); // Grüße Ñandú
    EXPECT_EQ(rig.lastKeysym, static_cast<uint32_t>(XKB_KEY_uacute));

    // Dead circumflex, then e: ê; a dead key that fits no sequence gives
    // nothing, and the key after it types as usual.
    rig.text.clear();
    rig.chord({kTilde});
    rig.chord({kE});
    rig.chord({kAcute});
    rig.chord({kQ});
    rig.chord({kUsY});
    EXPECT_EQ(rig.text, "\xC3\xAA"
                        "z");
    // Keys without text keep their keysym, also right after a dead key.
    rig.chord({kAcute});
    rig.chord({kReturn});
    EXPECT_EQ(rig.lastKeysym, static_cast<uint32_t>(XKB_KEY_Return));
    EXPECT_EQ(rig.text, "\xC3\xAA"
                        "z");
}

TEST(XkbKeyboard, ANewKeymapReplacesTheOldOne)
{
    TypingRig rig("us", "");
    ASSERT_TRUE(rig.ok);
    rig.chord({kUmlautU});
    EXPECT_EQ(rig.text, "[");
    // The user switched to a German layout: the server sends a new keymap.
    ASSERT_TRUE(rig.keyboard.useKeymapFromNames("evdev", "pc105", "de", "", ""));
    rig.chord({kUmlautU});
    EXPECT_EQ(rig.text, "[\xC3\xBC");
    EXPECT_FALSE(rig.keyboard.adoptKeymap(nullptr));
    rig.chord({kUmlautU});
    EXPECT_EQ(rig.text, "[\xC3\xBC\xC3\xBC");
}

// The option menu's in-frame overlay and the text edit's in-place editing.

#include "ViewTestSupport.h"
#include "viewframework/OptionMenuOverlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace VSTGUI;
using namespace ViewTest;

namespace {

using Log = std::vector<std::string>;

// Builds a frame holding one option menu with tag 11. editor is declared before f because members
// are initialized in declaration order and f's constructor takes &editor.
struct MenuFixture {
    explicit MenuFixture(const CRect& menuRect = CRect(20, 20, 120, 40),
                         const CRect& frameRect = CRect(0, 0, 400, 300))
        : f(frameRect, &editor)
    {
        menu = new COptionMenu(menuRect, &listener, 11);
        f.frame->addView(menu);
        // Holds a reference so the menu stays usable after the frame closes or the menu is
        // removed.
        keep = menu;
        // Records whether a modal view is still shown when the listener hears the value.
        listener.onValue = [this](CControl*) {
            // The overlay is gone before the listener hears the choice.
            log.push_back(f.frame->getModalView() ? "value with overlay" : "value");
        };
    }
    // The overlay is the frame's modal view; this yields nullptr when no modal view is shown or it
    // is of another kind.
    OptionMenuOverlay* overlay() const { return dynamic_cast<OptionMenuOverlay*>(f.frame->getModalView()); }
    // ASSERT_NE in this void helper returns only from the helper, not from the test. The move with
    // no buttons first puts the hover on the item, then a press and release click it.
    void clickItem(size_t level, int32_t index)
    {
        ASSERT_NE(overlay(), nullptr);
        const CPoint p = overlay()->itemCenter(level, index);
        f.move(p.x, p.y, 0);
        f.down(p.x, p.y);
        f.up(p.x, p.y);
    }
    Log log;
    RecordingEditor editor;
    RecordingListener listener;
    HeadlessFrame f;
    COptionMenu* menu;
    SharedPointer<COptionMenu> keep; // checked after the frame closed
};

TEST(OptionMenu, ChoosingClosesTheOverlayThenReportsOneEdit)
{
    MenuFixture m;
    for (const char* name : {"Zero", "One", "Two"}) m.menu->addEntry(name);
    ASSERT_TRUE(m.menu->popup());
    // A second popup while the overlay is open is refused.
    EXPECT_FALSE(m.menu->popup()) << "one overlay at a time";
    m.clickItem(0, 2);
    EXPECT_EQ(m.overlay(), nullptr);
    EXPECT_EQ(m.menu->getValue(), 2.f);
    EXPECT_EQ(m.listener.log, (Log{"begin 11", "value 11", "end 11"}));
    EXPECT_EQ(m.log, (Log{"value"}));
    EXPECT_EQ(m.editor.log, (Log{"begin 11", "end 11"}));
    int32_t index = -1;
    // With no submenu involved, the last chosen item belongs to the top menu itself, at index 2.
    EXPECT_EQ(m.menu->getLastItemMenu(index), m.menu);
    EXPECT_EQ(index, 2);
}

TEST(OptionMenu, CancelReportsNothing)
{
    struct Row {
        const char* name;
        std::function<void(MenuFixture&)> cancel;
    };
    // Each row cancels the open menu a different way; the loop builds a fresh fixture for each.
    const Row rows[] = {
        {"escape", [](MenuFixture& m) { EXPECT_TRUE(m.f.key(VKEY_ESCAPE)); }},
        {"click outside", [](MenuFixture& m) { m.f.down(390, 290), m.f.up(390, 290); }},
        {"frame closes", [](MenuFixture& m) { m.f.closeFrame(); }},
        {"menu removed", [](MenuFixture& m) { m.f.frame->removeView(m.menu); }},
    };
    for (const Row& row : rows) {
        MenuFixture m;
        m.menu->addEntry("A");
        m.menu->addEntry("B");
        // Value 1 is set before the popup, so a cancel that reported anything would show in the
        // logs.
        m.menu->setValue(1);
        ASSERT_TRUE(m.menu->popup());
        row.cancel(m);
        // After "frame closes" the frame pointer is null, so only the logs are checked.
        if (m.f.frame) EXPECT_EQ(m.f.frame->getModalView(), nullptr) << row.name;
        EXPECT_TRUE(m.listener.log.empty()) << row.name;
        EXPECT_TRUE(m.editor.log.empty()) << row.name;
        int32_t index = 0;
        // No item was chosen, so there is no last item menu.
        EXPECT_EQ(m.menu->getLastItemMenu(index), nullptr) << row.name;
    }
}

TEST(OptionMenu, SubmenusOpenOnHoverAndReportTheirOwnMenu)
{
    MenuFixture m;
    m.menu->addEntry("Load");
    m.menu->addSeparator();
    auto* outer = new COptionMenu();
    auto* inner = new COptionMenu();
    inner->addEntry("Deep 0");
    inner->addEntry("Deep 1");
    outer->addEntry(inner, "Inner");
    outer->addEntry("Disabled", -1, CMenuItem::kDisabled);
    m.menu->addEntry(outer, "Outer");
    inner->forget();
    outer->forget();
    ASSERT_TRUE(m.menu->popup());
    // Top-level items are Load at 0, the separator at 1 and Outer at 2; separators take an index.
    const CPoint outerItem = m.overlay()->itemCenter(0, 2);
    m.f.move(outerItem.x, outerItem.y, 0);
    // Hovering over Outer opens its submenu as a second panel.
    ASSERT_EQ(m.overlay()->panels().size(), 2u);
    m.clickItem(1, 1); // disabled: nothing happens
    ASSERT_NE(m.overlay(), nullptr);
    // Clicking Inner opens a third panel instead of choosing.
    m.clickItem(1, 0);
    ASSERT_EQ(m.overlay()->panels().size(), 3u);
    m.clickItem(2, 1);
    EXPECT_EQ(m.overlay(), nullptr);
    int32_t index = -1;
    // The chosen item is reported with the submenu that holds it and its index there.
    COptionMenu* chosen = m.menu->getLastItemMenu(index);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->getEntry(index)->getTitle(), "Deep 1");
    EXPECT_EQ(m.listener.log, (Log{"begin 11", "value 11", "end 11"}));
    EXPECT_EQ(m.menu->getValue(), 0.f) << "a submenu choice leaves the top menu's value";
}

TEST(OptionMenu, KeyboardMovesSkipsSeparatorsAndChooses)
{
    MenuFixture m;
    m.menu->addEntry("A");
    m.menu->addSeparator();
    m.menu->addEntry("Off", -1, CMenuItem::kDisabled);
    auto* sub = new COptionMenu();
    sub->addEntry("S0");
    sub->addEntry("S1");
    m.menu->addEntry(sub, "Sub");
    sub->forget();
    ASSERT_TRUE(m.menu->popup());
    m.f.key(VKEY_DOWN);
    m.f.key(VKEY_DOWN); // past the separator and the disabled item
    // Index 3 is Sub; the separator and the disabled item sit at 1 and 2.
    EXPECT_EQ(m.overlay()->panels()[0].hover, 3);
    // Right opens Sub's panel and Left closes it again.
    m.f.key(VKEY_RIGHT);
    ASSERT_EQ(m.overlay()->panels().size(), 2u);
    m.f.key(VKEY_LEFT);
    EXPECT_EQ(m.overlay()->panels().size(), 1u);
    // Return on an item with a submenu chooses nothing; the following Down and Enter end the
    // choice on S1.
    m.f.key(VKEY_RETURN);
    m.f.key(VKEY_DOWN);
    EXPECT_TRUE(m.listener.log.empty());
    m.f.key(VKEY_ENTER);
    EXPECT_EQ(m.overlay(), nullptr);
    int32_t index = -1;
    ASSERT_NE(m.menu->getLastItemMenu(index), nullptr);
    EXPECT_EQ(m.menu->getLastItemMenu(index)->getEntry(index)->getTitle(), "S1");
    EXPECT_EQ(m.listener.log, (Log{"begin 11", "value 11", "end 11"}));
}

TEST(OptionMenu, ItemsPerColumnAndStayingInsideTheFrame)
{
    // Near the bottom right of a 75 % editor's frame.
    MenuFixture m(CRect(780, 660, 880, 686), CRect(0, 0, 900, 705));
    // 33 items at 16 per column give columns of items 0 to 15, 16 to 31 and 32 alone.
    for (int i = 0; i < 33; ++i) m.menu->addEntry("Type " + std::to_string(i));
    m.menu->setNbItemsPerColumn(16);
    ASSERT_TRUE(m.menu->popup());
    const auto& panel = m.overlay()->panels()[0];
    EXPECT_EQ(panel.items[0].left, panel.items[15].left);
    EXPECT_LT(panel.items[15].left, panel.items[16].left);
    EXPECT_EQ(panel.items[0].top, panel.items[16].top);
    EXPECT_EQ(panel.items[16].left, panel.items[31].left);
    EXPECT_LT(panel.items[31].left, panel.items[32].left);
    // The menu sits near the frame's bottom right corner, yet the panel must still fit inside the
    // 900 x 705 frame.
    const CRect frame(0, 0, 900, 705);
    EXPECT_GE(panel.rect.left, frame.left);
    EXPECT_GE(panel.rect.top, frame.top);
    EXPECT_LE(panel.rect.right, frame.right);
    EXPECT_LE(panel.rect.bottom, frame.bottom);
    // Item 32 is the last one, so the value is 32 and its normalized value is 1.
    m.clickItem(0, 32);
    EXPECT_EQ(m.menu->getValue(), 32.f);
    EXPECT_FLOAT_EQ(m.menu->getValueNormalized(), 1.f);
}

// The value rounds to the nearest entry index and is clamped to the entries present, here 0 to 4.
TEST(OptionMenu, ValuesRoundToTheNearestValidIndex)
{
    struct Row {
        float in;
        float out;
    };
    // 1.5 rounds up to 2; -3 and 40 clamp to the first and the last index.
    const Row rows[] = {{2.4f, 2}, {2.6f, 3}, {-3.f, 0}, {40.f, 4}, {1.5f, 2}};
    auto* menu = new COptionMenu(CRect(0, 0, 10, 10), nullptr, 0);
    for (int i = 0; i < 5; ++i) menu->addEntry(std::to_string(i));
    for (const Row& row : rows) {
        menu->setValue(row.in);
        EXPECT_EQ(menu->getValue(), row.out) << row.in;
    }
    // A NaN keeps the last row's result, 2.
    menu->setValue(std::nanf(""));
    EXPECT_EQ(menu->getValue(), 2.f);
    menu->setValueNormalized(5.f / 32.f * 4.f / 4.f); // 0.156 of 4 -> 0.625 -> 1
    EXPECT_EQ(menu->getValue(), 1.f);
    EXPECT_EQ(menu->getCurrent()->getTitle(), "1");
    // With no entries left the value falls back to 0.
    menu->removeAllEntry();
    EXPECT_EQ(menu->getValue(), 0.f);
    menu->forget();
}

// A frame with one text edit, tag 1006 and text "Init", double-click style by default. editor is
// declared before f for the same reason as in MenuFixture.
struct EditFixture {
    EditFixture(int32_t style = CTextEdit::kDoubleClickStyle) : f(CRect(0, 0, 400, 300), &editor)
    {
        edit = new CTextEdit(CRect(10, 10, 210, 37), &listener, 1006, "Init", nullptr, style);
        f.frame->addView(edit);
        keep = edit;
        // Each value change records the text the listener sees, so committed lists every commit in
        // order.
        listener.onValue = [this](CControl* c) {
            committed.push_back(static_cast<CTextEdit*>(c)->getText());
        };
    }
    // The press carries the double-click flag that the default style needs to start editing.
    void startEditing() { f.down(50, 20, kLButton | kDoubleClick), f.up(50, 20); }
    // Editing with the caret after the text, nothing selected.
    void startAppending() { startEditing(), f.key(VKEY_END); }
    RecordingEditor editor;
    RecordingListener listener;
    Log committed;
    HeadlessFrame f;
    CTextEdit* edit;
    SharedPointer<CTextEdit> keep;
};

TEST(TextEdit, EditingStartsOnADoubleClickInThatStyle)
{
    EditFixture e;
    e.f.down(50, 20), e.f.up(50, 20);
    EXPECT_FALSE(e.edit->isEditingText());
    e.startEditing();
    EXPECT_TRUE(e.edit->isEditingText());
    EXPECT_TRUE(e.f.platform()->isTextInputFocused());
    // Style 0: a single press starts editing.
    EditFixture single(0);
    single.f.down(50, 20);
    EXPECT_TRUE(single.edit->isEditingText());
}

TEST(TextEdit, KeysEditAtTheCaret)
{
    EditFixture e;
    e.startAppending();
    // Trace: "Init" loses two characters to "In", "k" makes "Ink"; at Home, the inserted character
    // gives it a two-byte start; Right passes "I", Delete removes "n", and "!" goes in before the
    // last "k".
    e.f.key(VKEY_BACK), e.f.key(VKEY_BACK);
    e.f.type("k");
    e.f.key(VKEY_HOME);
    e.f.key(0, 0x00E9); // é, two bytes
    e.f.key(VKEY_RIGHT);
    e.f.key(VKEY_DELETE);
    e.f.key(VKEY_END);
    e.f.key(VKEY_LEFT);
    e.f.type("!");
    EXPECT_EQ(e.edit->getEditText(), "\xC3\xA9I!k");
    e.f.key(VKEY_HOME);
    // Delete at Home removes the whole two-byte character at once.
    e.f.key(VKEY_DELETE);
    EXPECT_EQ(e.edit->getEditText(), "I!k");
    // Editing keys alone commit nothing.
    EXPECT_TRUE(e.committed.empty());
}

// Selection as in desktop text fields. Each row starts editing "Init" (all
// selected) and sends its keys; then the text and the selection.
TEST(TextEdit, SelectsAsDesktopFieldsDo)
{
    // One key press, passed as-is to the frame's key(): a virtual key, a character and modifiers.
    struct Key {
        uint8_t virt;
        int32_t character;
        uint8_t modifier;
    };
    const uint8_t shift = MODIFIER_SHIFT, ctrl = MODIFIER_CONTROL;
    const Key end{VKEY_END, 0, 0}, home{VKEY_HOME, 0, 0}, left{VKEY_LEFT, 0, 0}, right{VKEY_RIGHT, 0, 0};
    const Key shiftLeft{VKEY_LEFT, 0, shift}, shiftRight{VKEY_RIGHT, 0, shift};
    const Key shiftHome{VKEY_HOME, 0, shift}, shiftEnd{VKEY_END, 0, shift};
    const Key back{VKEY_BACK, 0, 0}, del{VKEY_DELETE, 0, 0}, ctrlA{0, 'a', ctrl};
    auto ch = [](int32_t c) { return Key{0, c, 0}; };
    struct Row {
        const char* what;
        std::vector<Key> keys;
        std::string text;
        size_t selStart, selEnd;
    } rows[] = {
        {"all selected on begin", {}, "Init", 0, 4},
        {"typing replaces", {ch('L'), ch(0xE9)}, "L\xC3\xA9", 3, 3},
        {"backspace removes the selection", {back}, "", 0, 0},
        {"delete removes the selection", {del}, "", 0, 0},
        {"left collapses to the start", {left}, "Init", 0, 0},
        {"right collapses to the end", {right}, "Init", 4, 4},
        {"shift+left from the end", {end, shiftLeft, shiftLeft}, "Init", 2, 4},
        {"shift+right then typing", {home, shiftRight, shiftRight, ch('X')}, "Xit", 1, 1},
        {"shift+home", {end, left, shiftHome}, "Init", 0, 3},
        {"shift+end then delete", {home, right, shiftEnd, del}, "I", 1, 1},
        {"shift+left back over the anchor",
         {home, right, right, shiftRight, shiftLeft, shiftLeft},
         "Init",
         1,
         2},
        {"ctrl+a selects all again", {end, ch('!'), ctrlA}, "Init!", 0, 5},
        {"ctrl+a then typing", {home, ctrlA, ch('Z')}, "Z", 1, 1},
        {"ctrl with another letter types nothing", {end, Key{0, 'b', ctrl}}, "Init", 4, 4},
        {"backspace without a selection", {end, back}, "Ini", 3, 3},
    };
    // Each row gets a fresh fixture, so it always starts from "Init" fully selected.
    for (const Row& row : rows) {
        EditFixture e;
        e.startEditing();
        for (const Key& k : row.keys) e.f.key(k.virt, k.character, k.modifier);
        EXPECT_EQ(e.edit->getEditText(), row.text) << row.what;
        EXPECT_EQ(e.edit->getSelectionStart(), row.selStart) << row.what;
        EXPECT_EQ(e.edit->getSelectionEnd(), row.selEnd) << row.what;
        EXPECT_TRUE(e.committed.empty()) << row.what;
    }

    // A click while editing places the caret between the characters nearest to it.
    EditFixture e(0);
    // Left alignment and a fixed font make the text start at a known x for the clicks below.
    e.edit->setHoriAlign(kLeftText);
    e.edit->setFont(makeOwned<CFontDesc>("Segoe UI", 14, 0));
    e.startEditing();
    const CRect field = e.edit->getViewSize();
    // The text's left edge is taken as 3 pixels inside the field.
    const CCoord textLeft = field.left + 3;
    // Left of the text the caret goes to 0; near the field's right edge it goes to 4, after the
    // last character.
    e.f.down(textLeft - 1, 20);
    EXPECT_EQ(e.edit->getCaretPosition(), 0u);
    EXPECT_FALSE(e.edit->hasSelection());
    e.f.down(field.right - 2, 20);
    EXPECT_EQ(e.edit->getCaretPosition(), 4u);
    // Sweeping the text from left to right meets every position in order.
    std::vector<size_t> positions;
    // A 40-pixel sweep in 1-pixel steps, each a fresh press while editing.
    for (CCoord x = textLeft; x < textLeft + 40; x += 1) {
        e.f.down(x, 20);
        positions.push_back(e.edit->getCaretPosition());
    }
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_EQ(positions.front(), 0u);
    EXPECT_EQ(positions.back(), 4u);
    for (size_t p : {1u, 2u, 3u})
        EXPECT_NE(std::find(positions.begin(), positions.end(), p), positions.end()) << p;
    // The sweep ends with the caret at 4, so the typed character is appended.
    e.f.type("|");
    EXPECT_EQ(e.edit->getEditText(), "Init|");
}

TEST(TextEdit, CommitCancelAndFocusLoss)
{
    struct Row {
        const char* name;
        std::function<void(EditFixture&)> finish;
        bool commits;
    };
    // Every row commits except Escape, which keeps the old text.
    const Row rows[] = {
        {"enter", [](EditFixture& e) { e.f.key(VKEY_RETURN); }, true},
        {"keypad enter", [](EditFixture& e) { e.f.key(VKEY_ENTER); }, true},
        {"escape", [](EditFixture& e) { e.f.key(VKEY_ESCAPE); }, false},
        {"click elsewhere", [](EditFixture& e) { e.f.down(300, 200), e.f.up(300, 200); }, true},
        {"window loses focus", [](EditFixture& e) { e.f.frame->platformOnFocusLost(); }, true},
        {"frame closes", [](EditFixture& e) { e.f.closeFrame(); }, true},
        {"modal session",
         [](EditFixture& e) { e.f.frame->beginModalViewSession(new CView(CRect(0, 0, 5, 5))); }, true},
    };
    for (const Row& row : rows) {
        EditFixture e;
        e.startAppending();
        // Appended after "Init", so a commit gives "Init X".
        e.f.type(" X");
        row.finish(e);
        EXPECT_FALSE(e.edit->isEditingText()) << row.name;
        if (row.commits) {
            EXPECT_EQ(e.committed, (Log{"Init X"})) << row.name;
            EXPECT_EQ(e.edit->getText(), "Init X") << row.name;
            EXPECT_EQ(e.listener.log, (Log{"begin 1006", "value 1006", "end 1006"})) << row.name;
        } else {
            EXPECT_TRUE(e.committed.empty()) << row.name;
            EXPECT_EQ(e.edit->getText(), "Init") << row.name;
        }
        // Even the cancelled row must leave the editor's begins and ends balanced.
        EXPECT_EQ(e.editor.count("begin"), e.editor.count("end")) << row.name;
    }
}

TEST(TextEdit, ClearingTheFocusCommitsBeforeItReturns)
{
    EditFixture e;
    e.startAppending();
    e.f.type("2");
    // Clearing the focus commits synchronously and also releases the platform's text input.
    e.f.frame->setFocusView(nullptr);
    EXPECT_EQ(e.committed, (Log{"Init2"}));
    EXPECT_FALSE(e.f.platform()->isTextInputFocused());
}

TEST(TextEdit, UnchangedTextAndTheLengthCapSendNothingExtra)
{
    EditFixture e;
    // Cap at 6 bytes: "Init" plus "abcdef" keeps only "ab".
    e.edit->setMaxLength(6);
    e.startEditing();
    // Return on the unchanged text commits nothing.
    e.f.key(VKEY_RETURN);
    EXPECT_TRUE(e.committed.empty()) << "an unchanged text is no edit";
    // A fresh double click starts a second edit on the same field.
    e.startAppending();
    e.f.type("abcdef");
    EXPECT_EQ(e.edit->getEditText(), "Initab");
    e.f.key(VKEY_RETURN);
    EXPECT_EQ(e.committed, (Log{"Initab"}));
}

} // namespace

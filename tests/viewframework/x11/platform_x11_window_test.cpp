// The embedded X11 window on a real (virtual) X server: how it sits in the
// host's window, what it paints, and the input it reports for real events
// sent through XTEST. Runs under tests/xvfb_run.sh.

#include "sdklayer/vstguieditor/HostRunLoop.h"
#include "tools/editorhost/HostWindow.h"
#include "tools/editorhost/PollRunLoop.h"
#include "tools/editorhost/XTestInput.h"
#include "viewframework/x11/X11PlatformFrame.h"
#include "viewframework/x11/X11Window.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

using namespace VSTGUI::X11;
using Larkvane::HostWindow;
using Larkvane::XTestInput;

namespace {

struct Recorder : IWindowDelegate {
    struct Mouse {
        char kind;
        int x, y;
        uint32_t buttons;
    };
    std::vector<Mouse> mouse;
    std::vector<KeyEvent> keys;
    int cancels = 0;
    int exposes = 0;
    float wheelX = 0, wheelY = 0;
    uint32_t wheelMods = 0;
    void onMouseDown(int x, int y, uint32_t b) override { mouse.push_back({'d', x, y, b}); }
    void onMouseUp(int x, int y, uint32_t b) override { mouse.push_back({'u', x, y, b}); }
    void onMouseMove(int x, int y, uint32_t b) override { mouse.push_back({'m', x, y, b}); }
    void onMouseCancel() override { ++cancels; }
    void onWheel(int, int, float dx, float dy, uint32_t mods) override
    {
        wheelX += dx;
        wheelY += dy;
        wheelMods |= mods;
    }
    void onKey(const KeyEvent& k) override { keys.push_back(k); }
    void onExpose(int, int, int, int) override { ++exposes; }
    size_t count(char kind) const
    {
        size_t n = 0;
        for (auto& m : mouse) n += m.kind == kind;
        return n;
    }
    const Mouse* last(char kind) const
    {
        for (auto it = mouse.rbegin(); it != mouse.rend(); ++it)
            if (it->kind == kind) return &*it;
        return nullptr;
    }
};

// The frame's side of an X11PlatformFrame: counts paints, and paints the
// whole back buffer as a frame does.
struct PaintCounter : VSTGUI::IPlatformFrameCallback {
    VSTGUI::IPlatformFrame* platform = nullptr;
    int paints = 0;
    void platformPaint() override
    {
        ++paints;
        if (platform) platform->surfaceUpdated(platformDeviceSize());
    }
    VSTGUI::CMouseEventResult platformOnMouseDown(const VSTGUI::CPoint&, const VSTGUI::CButtonState&) override
    {
        return VSTGUI::kMouseEventHandled;
    }
    VSTGUI::CMouseEventResult platformOnMouseUp(const VSTGUI::CPoint&, const VSTGUI::CButtonState&) override
    {
        return VSTGUI::kMouseEventHandled;
    }
    VSTGUI::CMouseEventResult platformOnMouseMoved(const VSTGUI::CPoint&,
                                                   const VSTGUI::CButtonState&) override
    {
        return VSTGUI::kMouseEventHandled;
    }
    void platformOnMouseCancel() override {}
    bool platformOnMouseWheel(const VSTGUI::CPoint&, const VSTGUI::CMouseWheelAxis&, float,
                              const VSTGUI::CButtonState&) override
    {
        return false;
    }
    bool platformOnKeyDown(VSTGUI::VstKeyCode&) override { return false; }
    bool platformOnKeyUp(VSTGUI::VstKeyCode&) override { return false; }
    void platformOnFocusLost() override {}
    VSTGUI::CRect platformDeviceSize() const override { return VSTGUI::CRect(0, 0, 200, 100); }
};

class X11WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run through tests/xvfb_run.sh)";
        std::string error;
        host = HostWindow::create(400, 300, "window test", error);
        ASSERT_TRUE(host) << error;
        input = std::make_unique<XTestInput>(host->connection());
        ASSERT_TRUE(input->available());
        ASSERT_TRUE(input->prepareText(kTyped));
    }
    void open()
    {
        std::string error;
        window = X11Window::create(host->id(), 200, 100, loop, &rec, error);
        ASSERT_TRUE(window) << error;
        settle();
    }
    // Everything the server made of the test's requests so far, handled:
    // once the host's round trip returns the server has run its requests
    // (the XTEST input among them), and the events they sent the window come
    // before the reply to the window's own round trip. No sleep needed.
    void settle()
    {
        host->sync();
        if (!window) return;
        window->sync();
        window->dispatchEvents();
    }

    const std::string kTyped = "aZ\xC3\xA9\xE2\x82\xAC"; // a Z é €
    std::unique_ptr<HostWindow> host;
    std::unique_ptr<XTestInput> input;
    Steinberg::IPtr<Larkvane::PollRunLoop> hostLoop = Steinberg::owned(new Larkvane::PollRunLoop());
    std::shared_ptr<Larkvane::HostRunLoop> loop = Larkvane::HostRunLoop::create(hostLoop);
    Recorder rec;
    std::unique_ptr<X11Window> window;
};

} // namespace

TEST_F(X11WindowTest, SitsInTheHostWindowWithXEmbedInfoAndGoesCleanly)
{
    open();
    ASSERT_EQ(host->children(), std::vector<uint32_t>{window->windowId()});
    xcb_connection_t* c = host->connection();
    const char* name = "_XEMBED_INFO";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::strlen(name), name), nullptr);
    ASSERT_TRUE(atom);
    auto* prop = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window->windowId(), atom->atom, XCB_ATOM_ANY, 0, 2), nullptr);
    ASSERT_TRUE(prop);
    ASSERT_EQ(xcb_get_property_value_length(prop), 8);
    const auto* info = static_cast<const uint32_t*>(xcb_get_property_value(prop));
    EXPECT_EQ(info[0], 0u); // version
    EXPECT_EQ(info[1], 0u); // XEMBED_MAPPED unset
    std::free(prop);
    std::free(atom);
    auto* attrs =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window->windowId()), nullptr);
    ASSERT_TRUE(attrs);
    EXPECT_EQ(attrs->map_state, XCB_MAP_STATE_VIEWABLE);
    std::free(attrs);
    EXPECT_EQ(loop->registrationCount(), 1u);

    // Painting: a back buffer rectangle reaches the window.
    std::vector<uint32_t> image(200 * 100, 0x00336699);
    window->present(reinterpret_cast<const uint8_t*>(image.data()), 200 * 4, 200, 100, 0, 0, 200, 100);
    window->sync();
    int w = 0, h = 0;
    std::vector<uint32_t> shot;
    ASSERT_TRUE(host->capture(window->windowId(), w, h, shot));
    EXPECT_EQ(w, 200);
    EXPECT_EQ(shot[0], 0x336699u);
    EXPECT_EQ(shot[shot.size() - 1], 0x336699u);

    window->resize(300, 150);
    window->sync();
    ASSERT_TRUE(host->geometry(window->windowId(), w, h));
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 150);

    window.reset();
    host->sync();
    EXPECT_TRUE(host->children().empty());
    EXPECT_EQ(loop->registrationCount(), 0u);
    EXPECT_EQ(hostLoop->handlerCount(), 0u);
}

TEST_F(X11WindowTest, ButtonsWheelModifiersAndDoubleClicks)
{
    open();
    const uint32_t id = window->windowId();
    input->moveTo(id, 10, 10);
    input->press(1);
    input->moveTo(id, 30, 15);
    input->release(1);
    settle();
    ASSERT_EQ(rec.count('d'), 1u);
    EXPECT_EQ(rec.last('d')->x, 10);
    EXPECT_EQ(rec.last('d')->buttons, kLeft);
    ASSERT_TRUE(rec.last('m'));
    EXPECT_EQ(rec.last('m')->x, 30);
    EXPECT_TRUE(rec.last('m')->buttons & kLeft) << "held button shows in moves";
    ASSERT_EQ(rec.count('u'), 1u);
    EXPECT_EQ(rec.last('u')->buttons, kLeft);

    // Second press of the same button close in time and place: double click;
    // the third starts over.
    rec.mouse.clear();
    input->click(id, 50, 50);
    input->click(id, 52, 51);
    input->click(id, 52, 51);
    settle();
    std::vector<uint32_t> downs;
    for (auto& m : rec.mouse)
        if (m.kind == 'd') downs.push_back(m.buttons);
    ASSERT_EQ(downs.size(), 3u);
    EXPECT_EQ(downs[0], kLeft);
    EXPECT_EQ(downs[1], kLeft | kDoubleClick);
    EXPECT_EQ(downs[2], kLeft);

    // Far apart is no double click; other buttons and modifiers.
    rec.mouse.clear();
    input->click(id, 10, 10, 3);
    input->click(id, 40, 40, 3);
    input->keyDown(0xFFE1); // Shift_L
    input->click(id, 40, 40, 2);
    input->keyUp(0xFFE1);
    input->keyDown(0xFFE3); // Control_L
    input->click(id, 40, 60, 1);
    input->keyUp(0xFFE3);
    settle();
    downs.clear();
    for (auto& m : rec.mouse)
        if (m.kind == 'd') downs.push_back(m.buttons);
    ASSERT_EQ(downs.size(), 4u);
    EXPECT_EQ(downs[0], kRight);
    EXPECT_EQ(downs[1], kRight);
    EXPECT_EQ(downs[2], kMiddle | kShift);
    EXPECT_EQ(downs[3], kLeft | kControl);

    // A press carries the buttons already held, so controls can refuse a
    // left press while another button is down.
    rec.mouse.clear();
    input->moveTo(id, 60, 60);
    input->press(3);
    input->press(1);
    input->release(1);
    input->release(3);
    settle();
    downs.clear();
    for (auto& m : rec.mouse)
        if (m.kind == 'd') downs.push_back(m.buttons);
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0], kRight);
    EXPECT_EQ(downs[1], kLeft | kRight);

    // Buttons 8 and 9 are tracked from press to release.
    rec.mouse.clear();
    input->moveTo(id, 20, 20);
    input->press(8);
    input->moveTo(id, 25, 20);
    input->release(8);
    input->click(id, 25, 20, 9);
    settle();
    ASSERT_EQ(rec.count('d'), 2u);
    for (auto& m : rec.mouse)
        if (m.kind == 'd') {
            EXPECT_EQ(m.buttons, kButton4);
            break;
        }
    ASSERT_TRUE(rec.last('m'));
    bool heldInMove = false;
    for (auto& m : rec.mouse)
        if (m.kind == 'm' && (m.buttons & kButton4)) heldInMove = true;
    EXPECT_TRUE(heldInMove);
    EXPECT_EQ(rec.last('d')->buttons, kButton5);
    EXPECT_EQ(rec.last('u')->buttons, kButton5);

    // Wheel: 4 up, 5 down, 6 left, 7 right; no press/release reaches the views.
    rec.mouse.clear();
    input->moveTo(id, 20, 20);
    for (int b : {4, 4, 5, 7, 6, 7}) {
        input->press(b);
        input->release(b);
    }
    input->keyDown(0xFFE1);
    input->press(4);
    input->release(4);
    input->keyUp(0xFFE1);
    settle();
    EXPECT_FLOAT_EQ(rec.wheelY, 2.f);
    EXPECT_FLOAT_EQ(rec.wheelX, 1.f);
    EXPECT_TRUE(rec.wheelMods & kShift);
    EXPECT_EQ(rec.count('d') + rec.count('u'), 0u);
}

TEST_F(X11WindowTest, LostCaptureIsCancelledAndItsReleaseIgnored)
{
    open();
    const uint32_t id = window->windowId();
    input->moveTo(id, 10, 10);
    input->press(1);
    settle();
    // The host hides the editor mid-drag.
    xcb_unmap_window(host->connection(), id);
    settle();
    EXPECT_EQ(rec.cancels, 1);
    input->release(1);
    settle();
    EXPECT_EQ(rec.count('u'), 0u);
}

// Keys remapped after the window read its keymap (a layout switch) type
// what they type now.
TEST_F(X11WindowTest, KeymapChangedWhileOpenIsFollowed)
{
    open();
    window->takeKeyboardFocus();
    settle();
    const std::string later = "\xC3\xB1\xC3\x9F\xC5\x93"; // ñ ß œ, mapped only now
    ASSERT_TRUE(input->prepareText(later));
    settle();
    ASSERT_TRUE(input->type(later + kTyped));
    settle();
    std::string text;
    for (auto& k : rec.keys)
        if (k.down) text += k.text;
    EXPECT_EQ(text, later + kTyped);
    window->releaseKeyboardFocus();
}

TEST_F(X11WindowTest, TypedTextArrivesAsUtf8WhileFocused)
{
    open();
    window->takeKeyboardFocus();
    EXPECT_TRUE(window->hasKeyboardFocus());
    settle();
    ASSERT_TRUE(input->type(kTyped));
    ASSERT_TRUE(input->key(0xFF0D)); // Return
    settle();
    std::string text;
    uint32_t lastDownSym = 0;
    for (auto& k : rec.keys)
        if (k.down) {
            text += k.text;
            lastDownSym = k.keysym;
        }
    EXPECT_EQ(text, kTyped);
    EXPECT_EQ(lastDownSym, 0xFF0Du);
    window->releaseKeyboardFocus();
    EXPECT_FALSE(window->hasKeyboardFocus());
    auto* focus =
        xcb_get_input_focus_reply(host->connection(), xcb_get_input_focus(host->connection()), nullptr);
    ASSERT_TRUE(focus);
    EXPECT_NE(focus->focus, window->windowId());
    std::free(focus);
}

// xcb reads the events that arrive while it waits for a reply into its own
// queue, and the connection's descriptor stays quiet: the idle tick handles
// them. Here an Expose (a dialog closing over the editor) arrives just before
// the focus query of a text field taking the keyboard.
TEST_F(X11WindowTest, TheIdleTickHandlesEventsXcbAlreadyQueued)
{
    PaintCounter counter;
    VSTGUI::X11::FrameConfig config(loop);
    auto platform = VSTGUI::X11::X11PlatformFrame::create(
        counter, counter.platformDeviceSize(), reinterpret_cast<void*>(static_cast<uintptr_t>(host->id())),
        &config);
    ASSERT_TRUE(platform) << VSTGUI::X11::X11PlatformFrame::lastError();
    counter.platform = platform.get();
    host->sync();
    ASSERT_TRUE(hostLoop->runUntil(
        [&] {
            platform->idle();
            return counter.paints > 0;
        },
        5000))
        << "the Expose queued by the window's own round trip at creation";
    counter.paints = 0;

    platform->invalidRect(VSTGUI::CRect(0, 0, 10, 10)); // a repaint is due
    const auto id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(platform->getPlatformHandle()));
    xcb_expose_event_t expose{};
    expose.response_type = XCB_EXPOSE;
    expose.window = id;
    expose.width = 200;
    expose.height = 100;
    xcb_send_event(host->connection(), 0, id, XCB_EVENT_MASK_EXPOSURE,
                   reinterpret_cast<const char*>(&expose));
    host->sync();
    platform->setTextInputFocus(true); // a round trip on the editor's connection
    EXPECT_EQ(counter.paints, 0);
    platform->idle();
    EXPECT_EQ(counter.paints, 1) << "the queued Expose waited past the idle tick";
    platform->setTextInputFocus(false);
    platform->close();
    EXPECT_EQ(loop->registrationCount(), 0u);
}

// A connection the server closed stays readable for ever: the window stops
// listening to it, or the host's loop would spin on it.
TEST_F(X11WindowTest, ADeadConnectionIsUnregistered)
{
    open();
    ASSERT_EQ(hostLoop->handlerCount(), 1u);
    xcb_kill_client(host->connection(), window->windowId());
    host->sync();
    EXPECT_TRUE(hostLoop->runUntil([&] { return hostLoop->handlerCount() == 0; }, 5000));
    EXPECT_EQ(loop->registrationCount(), 0u);
    window.reset();
    EXPECT_EQ(hostLoop->handlerCount(), 0u);
}

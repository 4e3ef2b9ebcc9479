#pragma once
// Shared pieces of the view layer's tests: an editor and a listener that log
// what reaches them, a headless frame, and controls with typical gestures.

#include "viewframework/headless/HeadlessPlatformFrame.h"
#include "viewframework/headless/ManualRunLoop.h"
#include "viewframework/vstgui.h"

#include <string>
#include <vector>

namespace ViewTest {
using namespace VSTGUI;

// Everything the host would see from the frame's editor.
struct RecordingEditor : VSTGUIEditorInterface {
    std::vector<std::string> log;
    int open = 0;
    void beginEdit(int32_t tag) override
    {
        log.push_back("begin " + std::to_string(tag));
        ++open;
    }
    void endEdit(int32_t tag) override
    {
        log.push_back("end " + std::to_string(tag));
        --open;
    }
    int count(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& e : log) n += e.rfind(prefix, 0) == 0;
        return n;
    }
};

struct RecordingListener : IControlListener {
    std::vector<std::string> log;
    std::function<void(CControl*)> onValue;
    void valueChanged(CControl* c) override
    {
        log.push_back("value " + std::to_string(c->getTag()));
        if (onValue) onValue(c);
    }
    void controlBeginEdit(CControl* c) override { log.push_back("begin " + std::to_string(c->getTag())); }
    void controlEndEdit(CControl* c) override { log.push_back("end " + std::to_string(c->getTag())); }
};

// A frame opened on the headless platform, closed at the end of the test.
struct HeadlessFrame {
    explicit HeadlessFrame(const CRect& size = CRect(0, 0, 400, 300), VSTGUIEditorInterface* editor = nullptr)
    {
        setFontFolder(KVX7_TEST_FONT_DIR);
        frame = new CFrame(size, editor);
        opened = frame->open(nullptr, PlatformType::kHeadless);
    }
    ~HeadlessFrame() { closeFrame(); }
    void closeFrame()
    {
        if (frame) frame->close();
        frame = nullptr;
    }
    HeadlessPlatformFrame* platform() const { return HeadlessPlatformFrame::of(frame); }
    // Device-pixel events, as a window system delivers them.
    CMouseEventResult down(CCoord x, CCoord y, int32_t buttons = kLButton)
    {
        return frame->platformOnMouseDown(CPoint(x, y), buttons);
    }
    CMouseEventResult move(CCoord x, CCoord y, int32_t buttons = kLButton)
    {
        return frame->platformOnMouseMoved(CPoint(x, y), buttons);
    }
    CMouseEventResult up(CCoord x, CCoord y, int32_t buttons = kLButton)
    {
        return frame->platformOnMouseUp(CPoint(x, y), buttons);
    }
    bool key(uint8_t virt, int32_t character = 0, uint8_t modifier = 0)
    {
        VstKeyCode k;
        k.virt = virt;
        k.character = character;
        k.modifier = modifier;
        return frame->platformOnKeyDown(k);
    }
    void type(const std::string& ascii)
    {
        for (char c : ascii) key(0, c);
    }
    CFrame* frame = nullptr;
    bool opened = false;
};

// Logs every event it gets, in its parent's coordinates.
struct ProbeView : CView {
    ProbeView(const CRect& r, std::vector<std::string>* sink, std::string n,
              CMouseEventResult answer = kMouseEventHandled)
        : CView(r), log(sink), name(std::move(n)), result(answer)
    {}
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState&) override
    {
        lastWhere = where;
        log->push_back(name + " down");
        if (onDown) onDown();
        return result;
    }
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState&) override
    {
        lastWhere = where;
        log->push_back(name + " moved");
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState&) override
    {
        lastWhere = where;
        log->push_back(name + " up");
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseCancel() override
    {
        log->push_back(name + " cancel");
        return kMouseEventHandled;
    }
    std::vector<std::string>* log;
    std::string name;
    CMouseEventResult result;
    CPoint lastWhere;
    std::function<void()> onDown;
};

// A knob-like control: one edit per press, begun on press, ended on release,
// a value step on each move; the wheel edits through the wheel support.
struct DragControl : CControl, CMouseWheelEditingSupport {
    using CControl::CControl;
    CMouseEventResult onMouseDown(CPoint&, const CButtonState& b) override
    {
        if (b.getButtonState() != kLButton) return kMouseEventNotHandled;
        beginEdit();
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseMoved(CPoint&, const CButtonState& b) override
    {
        if (!isEditing()) return kMouseEventNotHandled;
        setValue(getValue() + 0.01f);
        valueChanged();
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseUp(CPoint&, const CButtonState&) override
    {
        endEdit();
        return kMouseEventHandled;
    }
    bool onWheel(const CPoint&, const CMouseWheelAxis&, const float& distance, const CButtonState&) override
    {
        onMouseWheelEditing(this);
        setValue(getValue() + distance * 0.02f);
        valueChanged();
        return true;
    }
};

} // namespace ViewTest

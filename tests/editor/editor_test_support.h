#pragma once
// A controller with a recording component handler and an editor opened on
// the headless platform, driven by a hand-cranked run loop.

#include "core/DialbenchController.h"
#include "DialbenchControllerTestAccess.h"
#include "temporary_home.h"
#include "core/model/ParameterTable.h"
#include "editor/DialbenchEditor.h"

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "viewframework/CFrame.h"
#include "viewframework/CVSTGUITimer.h"
#include "viewframework/ViewFramework.h"
#include "viewframework/headless/HeadlessPlatformFrame.h"
#include "viewframework/headless/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace EditorTest {
using Larkvane::DialbenchControllerTestAccess;

using namespace Steinberg;
using namespace Steinberg::Vst;

// What the host sees of the editor's edits.
class SpyComponentHandler : public IComponentHandler {
public:
    struct Event {
        char kind; // 'b' begin, 'p' perform, 'e' end
        ParamID id;
        ParamValue value;
    };
    std::vector<Event> events;

    tresult PLUGIN_API beginEdit(ParamID id) override
    {
        events.push_back({'b', id, 0.0});
        return kResultOk;
    }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override
    {
        events.push_back({'p', id, value});
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(ParamID id) override
    {
        events.push_back({'e', id, 0.0});
        return kResultOk;
    }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }

    // "b p p e" style summary of the events for one id.
    std::string kinds() const
    {
        std::string s;
        for (const auto& e : events) s += e.kind;
        return s;
    }
    int count(char kind) const
    {
        int n = 0;
        for (const auto& e : events) n += e.kind == kind;
        return n;
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, IComponentHandler::iid) ||
            FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// Records the messages the controller sends to its peer.
class MessageRecorder : public IConnectionPoint {
public:
    std::vector<std::string> ids;
    tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify(IMessage* message) override
    {
        ids.push_back(message && message->getMessageID() ? message->getMessageID() : "");
        return kResultOk;
    }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, IConnectionPoint::iid) ||
            FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// Releases the view layer's text backend when the program ends, as the
// module does at exit, so leak checks see only what the editor leaves.
struct ViewFrameworkShutdown : ::testing::Environment {
    void TearDown() override { VSTGUI::shutdownViewFramework(); }
};
inline ::testing::Environment* const kViewFrameworkShutdown =
    ::testing::AddGlobalTestEnvironment(new ViewFrameworkShutdown);

struct EditorRig : ::testing::Test {
    // The preference file and preset folders the editor reaches are the test's own.
    TemporaryHome privateHome;

    void SetUp() override
    {
        // The fonts the bundle ships, so pictures hold on every machine.
        VSTGUI::setFontFolder(KVX7_TEST_FONT_DIR);
        controller = owned(new Larkvane::DialbenchController());
        ASSERT_EQ(controller->initialize(&host), kResultOk);
        controller->setComponentHandler(&handler);
        ASSERT_EQ(controller->connect(&peer), kResultOk);
        ViewRect rect(0, 0, 1200, 940);
        editor = Steinberg::owned(new DialbenchEditor(controller.get(), &rect));
    }
    void TearDown() override
    {
        if (editor) editor->close();
        editor = nullptr;
        controller->disconnect(&peer);
        controller->setComponentHandler(nullptr);
        controller->terminate();
    }

    bool openEditor() { return editor->open(nullptr, VSTGUI::PlatformType::kHeadless); }
    VSTGUI::CFrame* frame() const { return editor->getFrame(); }
    VSTGUI::HeadlessPlatformFrame* platform() const { return VSTGUI::HeadlessPlatformFrame::of(frame()); }

    // One fire of the editor's idle timer.
    void tick() { editor->notify(nullptr, VSTGUI::CVSTGUITimer::kMsgTimer); }

    // Input in frame coordinates at 100 % (device = frame coordinates).
    void press(double x, double y, int32_t buttons = VSTGUI::kLButton)
    {
        frame()->platformOnMouseDown(VSTGUI::CPoint(x, y), VSTGUI::CButtonState(buttons));
    }
    void move(double x, double y, int32_t buttons = VSTGUI::kLButton)
    {
        frame()->platformOnMouseMoved(VSTGUI::CPoint(x, y), VSTGUI::CButtonState(buttons));
    }
    void release(double x, double y, int32_t buttons = VSTGUI::kLButton)
    {
        frame()->platformOnMouseUp(VSTGUI::CPoint(x, y), VSTGUI::CButtonState(buttons));
    }

    VSTGUI::ManualRunLoop runLoop;
    HostApplication host;
    SpyComponentHandler handler;
    MessageRecorder peer;
    IPtr<Larkvane::DialbenchController> controller;
    IPtr<DialbenchEditor> editor;
};

} // namespace EditorTest

// The adapter's editor opcodes, module set-up and failure paths, with the
// real processor and controller from a factory of the test's own whose
// controller offers a stand-in view: the view is attached to the host's
// window id as "X11EmbedWindowID", runs its timer from effEditIdle, resizes
// through the host, and a close in the middle of a drag still ends the edit.
#include "vst2/Vst2Adapter.h"

#include "core/DialbenchController.h"
#include "core/model/PluginIdentity.h"
#include "core/state/ClassIds.h"
#include "engine/DialbenchProcessor.h"
#include "sdklayer/plugin/PluginFactory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace Steinberg;
using Larkvane::Vst2::Vst2Adapter;

// The module's set-up and clean-up, counted here instead.
int gInitCalls = 0;
int gExitCalls = 0;
extern "C" bool InitDll()
{
    ++gInitCalls;
    return true;
}
extern "C" bool ExitDll()
{
    ++gExitCalls;
    return true;
}

namespace {

int gLiveViews = 0;
int gRemovedCalls = 0; // kept here: the view is gone once the adapter lets go

class StandInView : public IPlugView, public Linux::ITimerHandler {
public:
    StandInView() { ++gLiveViews; }
    virtual ~StandInView() { --gLiveViews; }

    tresult PLUGIN_API isPlatformTypeSupported(FIDString type) override
    {
        return std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
    }
    tresult PLUGIN_API attached(void* parent, FIDString type) override
    {
        attachedTo = parent;
        attachedType = type;
        FUnknownPtr<Linux::IRunLoop> loop(frame);
        if (!loop) return kResultFalse;
        runLoop = loop;
        runLoop->registerTimer(this, 10);
        return kResultOk;
    }
    tresult PLUGIN_API removed() override
    {
        ++gRemovedCalls;
        if (runLoop) runLoop->unregisterTimer(this);
        runLoop = nullptr;
        return kResultOk;
    }
    tresult PLUGIN_API onWheel(float) override { return kResultFalse; }
    tresult PLUGIN_API onKeyDown(char16, int16, int16) override { return kResultFalse; }
    tresult PLUGIN_API onKeyUp(char16, int16, int16) override { return kResultFalse; }
    tresult PLUGIN_API getSize(ViewRect* size) override
    {
        *size = rect;
        return kResultOk;
    }
    tresult PLUGIN_API onSize(ViewRect* newSize) override
    {
        rect = *newSize;
        ++onSizeCalls;
        return kResultOk;
    }
    tresult PLUGIN_API onFocus(TBool) override { return kResultOk; }
    tresult PLUGIN_API setFrame(IPlugFrame* newFrame) override
    {
        frame = newFrame;
        return kResultOk;
    }
    tresult PLUGIN_API canResize() override { return kResultTrue; }
    tresult PLUGIN_API checkSizeConstraint(ViewRect*) override { return kResultOk; }
    void PLUGIN_API onTimer() override { ++ticks; }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, IPlugView::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            addRef();
            *obj = static_cast<IPlugView*>(this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual(iid, Linux::ITimerHandler::iid)) {
            addRef();
            *obj = static_cast<Linux::ITimerHandler*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override
    {
        const uint32 left = --refs;
        if (left == 0) delete this;
        return left;
    }

    uint32 refs = 1;
    ViewRect rect{0, 0, 1200, 940};
    IPlugFrame* frame = nullptr;
    IPtr<Linux::IRunLoop> runLoop;
    void* attachedTo = nullptr;
    std::string attachedType;
    int onSizeCalls = 0;
    int ticks = 0;
};

StandInView* gView = nullptr;
Larkvane::DialbenchController* gController = nullptr;
bool gOfferView = true;

class ControllerWithView : public Larkvane::DialbenchController {
public:
    ControllerWithView() { gController = this; }
    ~ControllerWithView() override
    {
        if (gController == this) gController = nullptr;
    }
    IPlugView* PLUGIN_API createView(FIDString name) override
    {
        if (!gOfferView || std::strcmp(name, "editor") != 0) return nullptr;
        gView = new StandInView();
        return gView;
    }
    static FUnknown* create(void*) { return static_cast<Vst::IEditController*>(new ControllerWithView()); }
};

FUnknown* failingCreate(void*) { return nullptr; }

// A factory with the real processor and, under the controller's class ID,
// the controller above (or nothing, to make the creation fail).
Steinberg::CPluginFactory* makeFactory(bool controllerFails)
{
    static const PFactoryInfo info("Larkvane", "", "", PFactoryInfo::kUnicode);
    auto* factory = new Steinberg::CPluginFactory(info);
    PClassInfo2 processor(Larkvane::ProcessorUID.toTUID(), PClassInfo::kManyInstances, "Audio Module Class",
                          "KVX7", 1, "Fx|Distortion|Dynamics", "", Larkvane::PluginIdentity::kVersionText,
                          "VST 3.7.2");
    PClassInfo2 controller(Larkvane::ControllerUID.toTUID(), PClassInfo::kManyInstances,
                           "Component Controller Class", "KVX7Controller", 0, "", "",
                           Larkvane::PluginIdentity::kVersionText, "VST 3.7.2");
    factory->registerClass(processor, Larkvane::DialbenchProcessor::createInstance);
    factory->registerClass(controller, controllerFails ? failingCreate : ControllerWithView::create);
    return factory;
}

struct HostCall {
    int opcode;
    int index;
    VstIntPtr value;
    float opt;
};
std::vector<HostCall> gCalls;
VstIntPtr gSizeAnswer = 1;

VstIntPtr host(AEffect*, int opcode, int index, VstIntPtr value, void*, float opt)
{
    gCalls.push_back({opcode, index, value, opt});
    if (opcode == audioMasterVersion) return 2400;
    if (opcode == audioMasterSizeWindow) return gSizeAnswer;
    return 0;
}

int countCalls(int opcode, int index)
{
    int n = 0;
    for (const HostCall& c : gCalls) n += c.opcode == opcode && c.index == index;
    return n;
}

VstIntPtr dispatch(AEffect* e, int opcode, int index = 0, VstIntPtr value = 0, void* ptr = nullptr)
{
    return e->dispatcher(e, opcode, index, value, ptr, 0.f);
}

class AdapterEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        gCalls.clear();
        gSizeAnswer = 1;
        gOfferView = true;
        gView = nullptr;
        gInitCalls = gExitCalls = 0;
        gRemovedCalls = 0;
    }
    AEffect* open(Steinberg::CPluginFactory* factory)
    {
        Vst2Adapter* adapter =
            Vst2Adapter::create(factory, Larkvane::ProcessorUID.toTUID(), 0x4B565832, &host);
        return adapter != nullptr ? adapter->effect() : nullptr;
    }
};

TEST_F(AdapterEditor, OpenIdleResizeAndCloseMidDrag)
{
    Steinberg::CPluginFactory* factory = makeFactory(false);
    factory->addRef(); // the test's own reference, to watch the count
    AEffect* e = open(factory);
    ASSERT_NE(e, nullptr);

    ERect* rect = nullptr;
    ASSERT_EQ(dispatch(e, effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 1200);
    EXPECT_EQ(rect->bottom - rect->top, 940);

    void* const window = reinterpret_cast<void*>(uintptr_t{0x3a00007});
    ASSERT_EQ(dispatch(e, effEditOpen, 0, 0, window), 1);
    StandInView* view = gView;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->attachedTo, window);
    EXPECT_EQ(view->attachedType, "X11EmbedWindowID");

    // effEditIdle drives the editor's timer (10 ms): idles until it fires once.
    EXPECT_EQ(view->ticks, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (view->ticks == 0 && std::chrono::steady_clock::now() < deadline) {
        dispatch(e, effEditIdle);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(view->ticks, 1);

    // Resizing asks the host and reports its answer.
    ViewRect smaller(0, 0, 900, 705);
    EXPECT_EQ(view->frame->resizeView(view, &smaller), kResultTrue);
    ASSERT_FALSE(gCalls.empty());
    EXPECT_EQ(gCalls.back().opcode, audioMasterSizeWindow);
    EXPECT_EQ(gCalls.back().index, 900);
    EXPECT_EQ(gCalls.back().value, 705);
    EXPECT_EQ(view->onSizeCalls, 1);
    ASSERT_EQ(dispatch(e, effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->right - rect->left, 900);
    gSizeAnswer = 0;
    ViewRect larger(0, 0, 1800, 1410);
    EXPECT_EQ(view->frame->resizeView(view, &larger), kResultFalse);
    EXPECT_EQ(view->onSizeCalls, 1);
    EXPECT_EQ(view->frame->resizeView(nullptr, &larger), kInvalidArgument);

    // A host value reaches the controller at the next idle (output gain,
    // id 2, is the host's index 1: the list leaves out Bypass).
    ASSERT_NE(gController, nullptr);
    e->setParameter(e, 1, 0.8f);
    dispatch(e, effEditIdle);
    EXPECT_FLOAT_EQ(static_cast<float>(gController->getParamNormalized(2)), 0.8f);

    // So does the host's bypass, on and off, as a change of Bypass (id 0)
    // that the host is not told about as a parameter of its own.
    EXPECT_EQ(dispatch(e, effCanDo, 0, 0, const_cast<char*>("bypass")), 1);
    const size_t callsBefore = gCalls.size();
    EXPECT_EQ(dispatch(e, Larkvane::Vst2::kEffSetBypass, 0, 1), 1);
    dispatch(e, effEditIdle);
    EXPECT_EQ(gController->getParamNormalized(0), 1.0);
    EXPECT_EQ(dispatch(e, Larkvane::Vst2::kEffSetBypass, 0, 0), 1);
    dispatch(e, effEditIdle);
    EXPECT_EQ(gController->getParamNormalized(0), 0.0);
    for (size_t i = callsBefore; i < gCalls.size(); ++i) EXPECT_NE(gCalls[i].opcode, audioMasterAutomate);
    // The editor's own Bypass button goes to the processor, not to the host.
    gController->beginEdit(0);
    gController->performEdit(0, 1.0);
    gController->endEdit(0);
    for (size_t i = callsBefore; i < gCalls.size(); ++i) EXPECT_NE(gCalls[i].opcode, audioMasterAutomate);
    void* chunk = nullptr;
    ASSERT_GT(dispatch(e, effGetChunk, 0, 0, &chunk), 36);
    double bypass = 0.0; // the first value of the component state, after the headers
    std::memcpy(&bypass, static_cast<const char*>(chunk) + 16 + 12, sizeof bypass);
    EXPECT_EQ(bypass, 1.0) << "the state the host saves holds the editor's Bypass";

    // A drag in the editor (input gain, id 1, the host's index 0): begin,
    // perform... and the window closes.
    gController->beginEdit(1);
    gController->setParamNormalized(1, 0.7);
    gController->performEdit(1, 0.7);
    EXPECT_EQ(countCalls(audioMasterBeginEdit, 0), 1);
    EXPECT_EQ(countCalls(audioMasterAutomate, 0), 1);
    EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.7f);
    EXPECT_EQ(dispatch(e, effEditClose), 1);
    EXPECT_EQ(gRemovedCalls, 1);
    EXPECT_EQ(countCalls(audioMasterEndEdit, 0), 1) << "the cut-short drag ends for the host";
    // The editor's own late end is not passed on a second time.
    gController->endEdit(1);
    EXPECT_EQ(countCalls(audioMasterEndEdit, 0), 1);
    EXPECT_EQ(gLiveViews, 0);

    // Reopening works and closing the instance with the editor open frees it.
    ASSERT_EQ(dispatch(e, effEditOpen, 0, 0, window), 1);
    EXPECT_EQ(gLiveViews, 1);
    dispatch(e, effClose);
    EXPECT_EQ(gLiveViews, 0);
    EXPECT_EQ(gController, nullptr);
    EXPECT_EQ(factory->release(), 0u) << "the adapter gave its factory reference back";
}

TEST_F(AdapterEditor, NoViewNoEditor)
{
    gOfferView = false;
    AEffect* e = open(makeFactory(false));
    ASSERT_NE(e, nullptr);
    ERect* rect = nullptr;
    EXPECT_EQ(dispatch(e, effEditGetRect, 0, 0, &rect), 0);
    EXPECT_EQ(dispatch(e, effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{5})), 0);
    EXPECT_EQ(dispatch(e, effEditIdle), 0);
    dispatch(e, effClose);
}

TEST_F(AdapterEditor, ModuleSetUpOnFirstInstanceCleanUpAfterLast)
{
    AEffect* first = open(makeFactory(false));
    AEffect* second = open(makeFactory(false));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(gInitCalls, 1);
    EXPECT_EQ(Vst2Adapter::liveInstances(), 2);
    dispatch(first, effClose);
    EXPECT_EQ(gExitCalls, 0);
    dispatch(second, effClose);
    EXPECT_EQ(gExitCalls, 1);
    EXPECT_EQ(Vst2Adapter::liveInstances(), 0);
}

TEST_F(AdapterEditor, FailedCreationReleasesTheFactory)
{
    Steinberg::CPluginFactory* factory = makeFactory(true);
    factory->addRef();
    EXPECT_EQ(open(factory), nullptr);
    EXPECT_EQ(Vst2Adapter::liveInstances(), 0);
    EXPECT_EQ(gInitCalls, 1);
    EXPECT_EQ(gExitCalls, 1);
    EXPECT_EQ(factory->release(), 0u);
    EXPECT_EQ(Vst2Adapter::create(nullptr, Larkvane::ProcessorUID.toTUID(), 1, &host), nullptr);
}

} // namespace

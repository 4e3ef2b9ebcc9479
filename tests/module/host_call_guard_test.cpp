// Every host-reachable method of the controller, the processor, the class
// factory and the editor view with out-of-range indices, bad media types and
// directions, null pointers, empty strings and unsupported platform types:
// none may throw or read out of bounds, and each refuses with a result code
// rather than success.
#include "core/DialbenchController.h"
#include "core/state/ClassIds.h"
#include "editor/DialbenchEditor.h"
#include "engine/DialbenchProcessor.h"
#include "sdklayer/plugin/HostCallGuard.h"
#include "sdklayer/plugin/PluginFactory.h"
#include "temporary_home.h"
#include "viewframework/ViewFramework.h"

#include "pluginterfaces/gui/iplugview.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using Larkvane::DialbenchController;
using Larkvane::DialbenchProcessor;
using Larkvane::hostCall;
using Larkvane::hostCallOr;

namespace {

struct Call {
    std::string name;
    std::function<tresult()> run;
};

const int32 kBadIndices[] = {-1, 65, 1000, INT32_MAX, INT32_MIN};

void expectRefused(const std::vector<Call>& calls)
{
    for (const Call& call : calls) {
        tresult result = kResultOk;
        EXPECT_NO_THROW(result = call.run()) << call.name;
        EXPECT_NE(result, kResultOk) << call.name;
    }
}

// Calls a host may make on a well-behaved plug-in whatever state it is in:
// they must not throw; what they answer is the interface's business.
void expectHarmless(const std::vector<Call>& calls)
{
    for (const Call& call : calls) EXPECT_NO_THROW(call.run()) << call.name;
}

// A host window frame without a run loop: the editor must refuse to attach.
class FrameWithoutRunLoop : public IPlugFrame {
public:
    tresult PLUGIN_API resizeView(IPlugView*, ViewRect*) override { return kResultFalse; }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid) ||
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

} // namespace

TEST(HostCallGuard, ControllerRefusesBadArguments)
{
    IPtr<DialbenchController> controller = owned(new DialbenchController());
    ASSERT_EQ(controller->initialize(nullptr), kResultOk);
    DialbenchController* c = controller.get();
    ParameterInfo parameter{};
    UnitInfo unit{};
    ProgramListInfo list{};
    String128 text{};
    TChar emptyText[1] = {0};
    TChar wordText[2] = {'x', 0};
    TChar* empty = emptyText;
    TChar* word = wordText;
    ParamValue value = 0.0;
    UnitID unitId = 0;
    std::vector<Call> calls;
    for (int32 i : kBadIndices) {
        const std::string at = " " + std::to_string(i);
        calls.push_back(
            {"getParameterInfo" + at, [=, &parameter] { return c->getParameterInfo(i, parameter); }});
        calls.push_back({"getUnitInfo" + at, [=, &unit] { return c->getUnitInfo(i, unit); }});
        calls.push_back({"getProgramListInfo" + at, [=, &list] { return c->getProgramListInfo(i, list); }});
        calls.push_back({"getProgramName" + at, [=, &text] { return c->getProgramName(0, i, text); }});
        calls.push_back(
            {"getProgramInfo" + at, [=, &text] { return c->getProgramInfo(i, i, "name", text); }});
        calls.push_back({"hasProgramPitchNames" + at, [=] { return c->hasProgramPitchNames(i, i); }});
        calls.push_back(
            {"getProgramPitchName" + at, [=, &text] { return c->getProgramPitchName(i, i, 60, text); }});
        calls.push_back(
            {"getUnitByBus" + at, [=, &unitId] { return c->getUnitByBus(kAudio, kInput, i, i, unitId); }});
        calls.push_back({"selectUnit" + at, [=] { return c->selectUnit(i); }});
        calls.push_back({"setUnitProgramData" + at, [=] { return c->setUnitProgramData(i, i, nullptr); }});
        calls.push_back({"getParamStringByValue" + at, [=, &text] {
                             return c->getParamStringByValue(static_cast<ParamID>(i), 0.5, text);
                         }});
        calls.push_back({"getParamValueByString" + at, [=, &value] {
                             return c->getParamValueByString(static_cast<ParamID>(i), word, value);
                         }});
        calls.push_back(
            {"setParamNormalized" + at, [=] { return c->setParamNormalized(static_cast<ParamID>(i), 0.5); }});
        calls.push_back({"normalizedParamToPlain" + at, [=] {
                             c->normalizedParamToPlain(static_cast<ParamID>(i), 0.5);
                             c->plainParamToNormalized(static_cast<ParamID>(i), 0.5);
                             c->getParamNormalized(static_cast<ParamID>(i));
                             return kResultFalse;
                         }});
    }
    calls.push_back(
        {"getParamStringByValue null", [=] { return c->getParamStringByValue(1, 0.5, nullptr); }});
    calls.push_back(
        {"getParamValueByString null", [=, &value] { return c->getParamValueByString(1, nullptr, value); }});
    calls.push_back(
        {"getParamValueByString empty", [=, &value] { return c->getParamValueByString(1, empty, value); }});
    calls.push_back({"setComponentState null", [=] { return c->setComponentState(nullptr); }});
    calls.push_back({"setState null", [=] { return c->setState(nullptr); }});
    calls.push_back({"getState null", [=] { return c->getState(nullptr); }});
    calls.push_back({"notify null", [=] { return c->notify(nullptr); }});
    calls.push_back({"connect null", [=] { return c->connect(nullptr); }});
    calls.push_back({"disconnect null", [=] { return c->disconnect(nullptr); }});
    calls.push_back({"createView null", [=] { return c->createView(nullptr) ? kResultOk : kResultFalse; }});
    calls.push_back({"createView empty", [=] { return c->createView("") ? kResultOk : kResultFalse; }});
    calls.push_back({"initialize again", [=] { return c->initialize(nullptr); }});
    expectRefused(calls);
    controller->terminate();
}

TEST(HostCallGuard, ProcessorRefusesBadArguments)
{
    IPtr<DialbenchProcessor> processor = owned(new DialbenchProcessor());
    ASSERT_EQ(processor->initialize(nullptr), kResultOk);
    DialbenchProcessor* p = processor.get();
    BusInfo bus{};
    RoutingInfo in{}, out{};
    SpeakerArrangement arrangement = 0;
    std::vector<Call> calls;
    for (int32 i : kBadIndices) {
        const std::string at = " " + std::to_string(i);
        for (MediaType type : {int32(kAudio), int32(kEvent), int32(99), int32(-1)}) {
            for (BusDirection dir : {int32(kInput), int32(kOutput), int32(7), int32(-1)}) {
                const std::string where =
                    at + " type " + std::to_string(type) + " dir " + std::to_string(dir);
                calls.push_back(
                    {"getBusInfo" + where, [=, &bus] { return p->getBusInfo(type, dir, i, bus); }});
                calls.push_back({"activateBus" + where, [=] { return p->activateBus(type, dir, i, true); }});
            }
        }
        calls.push_back({"getBusArrangement" + at,
                         [=, &arrangement] { return p->getBusArrangement(kOutput, i, arrangement); }});
        calls.push_back({"canProcessSampleSize" + at, [=] { return p->canProcessSampleSize(i); }});
    }
    for (MediaType type : {int32(99), int32(-1)})
        for (BusDirection dir : {int32(7), int32(-1)})
            calls.push_back({"getBusCount bad",
                             [=] { return p->getBusCount(type, dir) == 0 ? kResultFalse : kResultOk; }});
    calls.push_back({"getRoutingInfo", [=, &in, &out] {
                         in.busIndex = -1;
                         return p->getRoutingInfo(in, out);
                     }});
    calls.push_back(
        {"setBusArrangements null", [=] { return p->setBusArrangements(nullptr, 1, nullptr, 1); }});
    calls.push_back(
        {"setBusArrangements negative", [=] { return p->setBusArrangements(nullptr, -1, nullptr, -1); }});
    calls.push_back({"setState null", [=] { return p->setState(nullptr); }});
    calls.push_back({"getState null", [=] { return p->getState(nullptr); }});
    calls.push_back({"notify null", [=] { return p->notify(nullptr); }});
    calls.push_back({"connect null", [=] { return p->connect(nullptr); }});
    calls.push_back({"disconnect null", [=] { return p->disconnect(nullptr); }});
    calls.push_back({"setupProcessing bad rate", [=] {
                         ProcessSetup setup{kRealtime, kSample32, 512, -1.0};
                         return p->setupProcessing(setup);
                     }});
    calls.push_back({"setupProcessing bad size", [=] {
                         ProcessSetup setup{kRealtime, 99, 512, 48000.0};
                         return p->setupProcessing(setup);
                     }});
    expectRefused(calls);
    processor->terminate();
}

TEST(HostCallGuard, FactoryRefusesBadArguments)
{
    auto* factory = new CPluginFactory(PFactoryInfo("Larkvane", "", "", PFactoryInfo::kUnicode));
    PClassInfo info{};
    PClassInfo2 info2{};
    PClassInfoW infoW{};
    void* object = nullptr;
    std::vector<Call> calls;
    for (int32 i : kBadIndices) {
        const std::string at = " " + std::to_string(i);
        calls.push_back({"getClassInfo" + at, [=, &info] { return factory->getClassInfo(i, &info); }});
        calls.push_back({"getClassInfo2" + at, [=, &info2] { return factory->getClassInfo2(i, &info2); }});
        calls.push_back(
            {"getClassInfoUnicode" + at, [=, &infoW] { return factory->getClassInfoUnicode(i, &infoW); }});
    }
    calls.push_back({"getClassInfo null", [=] { return factory->getClassInfo(0, nullptr); }});
    calls.push_back({"getFactoryInfo null", [=] { return factory->getFactoryInfo(nullptr); }});
    calls.push_back(
        {"createInstance null", [=, &object] { return factory->createInstance(nullptr, nullptr, &object); }});
    calls.push_back({"createInstance unknown", [=, &object] {
                         const TUID unknown = {0};
                         return factory->createInstance(reinterpret_cast<FIDString>(unknown), IComponent::iid,
                                                        &object);
                     }});
    expectRefused(calls);
    factory->release();
}

TEST(HostCallGuard, TurnsAnExceptionIntoTheFailureAnswer)
{
    EXPECT_EQ(hostCall([]() -> tresult { throw std::bad_alloc(); }), kInternalError);
    EXPECT_EQ(hostCall([]() -> tresult { throw 7; }), kInternalError);
    EXPECT_EQ(hostCallOr<IPlugView*>(nullptr, []() -> IPlugView* { throw std::out_of_range("x"); }), nullptr);
    EXPECT_EQ(hostCall([] { return kResultFalse; }), kResultFalse);
}

TEST(HostCallGuard, EditorViewRefusesBadArguments)
{
    TemporaryHome home; // the editor reads its view size from the preference file
    VSTGUI::setFontFolder(KVX7_TEST_FONT_DIR);
    IPtr<DialbenchController> controller = owned(new DialbenchController());
    ASSERT_EQ(controller->initialize(nullptr), kResultOk);
    ViewRect start(0, 0, 1200, 940);
    IPtr<DialbenchEditor> editor = Steinberg::owned(new DialbenchEditor(controller.get(), &start));
    DialbenchEditor* e = editor.get();
    IPlugView* view = e;
    FrameWithoutRunLoop noLoop;
    void* const someWindow = reinterpret_cast<void*>(0x1234);
    ViewRect wrongSize(0, 0, -5, -5);
    ViewRect hugeSize(0, 0, INT32_MAX, INT32_MAX);
    ViewRect reversed(100, 100, 0, 0);
    struct Key {
        char16 key;
        int16 keyCode;
        int16 modifiers;
    };
    // No character, no shared virtual key: a lone surrogate, DEL, a key code
    // past the shared range, negative codes and every modifier bit.
    const Key oddKeys[] = {
        {0, 0, 0}, {0xD800, -1, -1}, {0xDFFF, INT16_MIN, INT16_MAX}, {0x7F, 999, 0}, {0x1F, 23, -1}};

    std::vector<Call> refused;
    for (FIDString type :
         {static_cast<FIDString>(nullptr), "", "HWND", "NSView", "X11EmbedWindowI", "X11EmbedWindowIDx"}) {
        const std::string name = type ? std::string(" \"") + type + "\"" : std::string(" null");
        refused.push_back(
            {"isPlatformTypeSupported" + name, [=] { return view->isPlatformTypeSupported(type); }});
        refused.push_back({"attached" + name, [=] { return view->attached(someWindow, type); }});
    }
    refused.push_back(
        {"attached null parent", [=] { return view->attached(nullptr, kPlatformTypeX11EmbedWindowID); }});
    refused.push_back({"attached without a frame",
                       [=] { return view->attached(someWindow, kPlatformTypeX11EmbedWindowID); }});
    refused.push_back({"attached to a frame without run loop", [=, &noLoop] {
                           view->setFrame(&noLoop);
                           const tresult result = view->attached(someWindow, kPlatformTypeX11EmbedWindowID);
                           view->setFrame(nullptr);
                           return result;
                       }});
    // Rectangles are copied per call: checkSizeConstraint corrects its argument.
    refused.push_back({"getSize null", [=] { return view->getSize(nullptr); }});
    refused.push_back({"onSize null", [=] { return view->onSize(nullptr); }});
    refused.push_back({"onSize negative", [=] {
                           ViewRect r = wrongSize;
                           return view->onSize(&r);
                       }});
    refused.push_back({"onSize huge", [=] {
                           ViewRect r = hugeSize;
                           return view->onSize(&r);
                       }});
    refused.push_back({"onSize reversed", [=] {
                           ViewRect r = reversed;
                           return view->onSize(&r);
                       }});
    refused.push_back({"checkSizeConstraint null", [=] { return view->checkSizeConstraint(nullptr); }});
    refused.push_back({"onWheel nan", [=] { return view->onWheel(std::nanf("")); }});
    refused.push_back({"onWheel inf", [=] { return view->onWheel(INFINITY); }});
    refused.push_back({"onFocus", [=] { return view->onFocus(true); }});
    refused.push_back({"canResize", [=] { return view->canResize(); }});
    refused.push_back({"writePng null", [=] { return e->writePng(nullptr, 0); }});
    refused.push_back({"writePng empty", [=] { return e->writePng("", 0); }});
    refused.push_back({"writePng zoom", [=] { return e->writePng("x.png", 74); }});
    refused.push_back({"writePng negative zoom", [=] { return e->writePng("x.png", INT32_MIN); }});
    for (const Key& k : oddKeys) {
        const std::string at =
            " " + std::to_string(k.key) + "/" + std::to_string(k.keyCode) + "/" + std::to_string(k.modifiers);
        refused.push_back({"onKeyDown" + at, [=] { return view->onKeyDown(k.key, k.keyCode, k.modifiers); }});
        refused.push_back({"onKeyUp" + at, [=] { return view->onKeyUp(k.key, k.keyCode, k.modifiers); }});
    }
    std::vector<Call> harmless;
    harmless.push_back({"removed without attached", [=] { return view->removed(); }});
    harmless.push_back({"removed twice", [=] { return view->removed(); }});
    harmless.push_back({"setFrame null", [=] { return view->setFrame(nullptr); }});
    harmless.push_back({"checkSizeConstraint reversed", [=] {
                            ViewRect r = reversed;
                            return view->checkSizeConstraint(&r);
                        }});
    harmless.push_back({"checkSizeConstraint huge", [=] {
                            ViewRect r = hugeSize;
                            return view->checkSizeConstraint(&r);
                        }});

    // Closed, then open on the headless platform (a host cannot attach it then).
    expectRefused(refused);
    expectHarmless(harmless);
    ASSERT_TRUE(e->openHeadless());
    expectRefused(refused);
    e->closeHeadless();
    // The view still answers as before.
    ViewRect size;
    EXPECT_EQ(view->getSize(&size), kResultTrue);
    EXPECT_GT(size.getWidth(), 0);
    editor = nullptr;
    controller->terminate();
    VSTGUI::shutdownViewFramework();
}

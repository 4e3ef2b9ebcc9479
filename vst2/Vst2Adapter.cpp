/*
 * Turns a VST3 component and its edit controller into a VST2 effect. create allocates the adapter,
 * and build instantiates both halves through the factory, connects them, checks the controller's
 * parameter list against the VST2 slots and fills the AEffect record that the host drives through
 * static thunks. Parameter values pass through the ParameterTraffic shadows: host and editor
 * writes are queued there, the processor drains them at the start of each process call, and the
 * controller drains them on editor idle, text conversion and chunk saves. The editor embeds as an
 * X11 child serviced from effEditIdle, and open gestures are counted so that each begin the host
 * hears gets an end.
 */
#include "vst2/Vst2Adapter.h"

#include "vst2/AdapterComponentHandler.h"
#include "vst2/AdapterPlugFrame.h"
#include "vst2/BlockParameterChanges.h"
#include "vst2/HostString.h"
#include "vst2/PlugCategory.h"
#include "vst2/StateContainer.h"
#include "vst2/Utf16Text.h"

#include "core/model/PluginIdentity.h"
#include "core/state/StateChunks.h"
#include "sdklayer/plugin/HostCallGuard.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

// The module's own set-up and clean-up (the module entry). A VST2 host never
// calls them, so the first instance does and the last one undoes it.
extern "C" bool InitDll();
extern "C" bool ExitDll();

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace Larkvane::Vst2 {

namespace {

// The class version as one number, as VST2 hosts take it.
constexpr VstInt32 kVendorVersion = PluginIdentity::kVst2Version;
// The single program's name, reported for effGetProgramName and for index 0 of
// effGetProgramNameIndexed.
constexpr const char* kProgramName = "Default";

std::mutex gInstancesMutex;
// The count of live adapters in the module, guarded by gInstancesMutex. The 0-to-1 and 1-to-0
// transitions call InitDll and ExitDll while the lock is held, so two instances created at once
// cannot both run the set-up.
int gInstances = 0;

void enterInstance()
{
    std::lock_guard<std::mutex> lock(gInstancesMutex);
    if (gInstances++ == 0) InitDll();
}

void leaveInstance()
{
    std::lock_guard<std::mutex> lock(gInstancesMutex);
    if (--gInstances == 0) ExitDll();
}

Vst2Adapter* adapterOf(AEffect* effect)
{
    return effect != nullptr ? static_cast<Vst2Adapter*>(effect->object) : nullptr;
}

// Clamps to 0..1. A NaN fails both comparisons and passes through unchanged, which is why callers
// check isfinite first.
double clampUnit(double value) { return value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value); }

std::vector<std::uint8_t> streamBytes(MemoryStream& stream)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(stream.getData());
    return std::vector<std::uint8_t>(data, data + stream.getSize());
}

// VstSpeakerArrangement ends in a flexible array: storage for two speakers
// after each header. [0] mono, [1] stereo; filled once, then only read.
constexpr std::size_t kArrangementBytes = sizeof(VstSpeakerArrangement) + 2 * sizeof(VstSpeakerProperties);
alignas(VstSpeakerArrangement) unsigned char gArrangements[2][kArrangementBytes];

VstSpeakerArrangement* arrangementFor(int channels)
{
    // The static local's initializer runs once, on first use, and C++ makes that initialization
    // thread-safe; the lambda fills both records.
    static const bool filled = [] {
        for (int stereo = 0; stereo < 2; ++stereo) {
            std::memset(gArrangements[stereo], 0, kArrangementBytes);
            auto* a = reinterpret_cast<VstSpeakerArrangement*>(gArrangements[stereo]);
            a->type = stereo ? ::kSpeakerArrStereo : ::kSpeakerArrMono;
            a->numChannels = stereo ? 2 : 1;
            a->speakers[0].type = stereo ? ::kSpeakerL : ::kSpeakerM;
            std::strcpy(a->speakers[0].name, stereo ? "L" : "M");
            a->speakers[1].type = ::kSpeakerR;
            std::strcpy(a->speakers[1].name, "R");
        }
        return true;
    }();
    (void)filled;
    // Any count other than 2 gets the mono record.
    return reinterpret_cast<VstSpeakerArrangement*>(gArrangements[channels == 2 ? 1 : 0]);
}

} // namespace

int Vst2Adapter::liveInstances()
{
    std::lock_guard<std::mutex> lock(gInstancesMutex);
    return gInstances;
}

Vst2Adapter::Vst2Adapter(IPluginFactory* pluginFactory, audioMasterCallback host)
    : hostCallback(host), factory(pluginFactory)
{
    // The instance is counted before build runs, so the destructor's leaveInstance balances it
    // even when build fails.
    enterInstance();
}

Vst2Adapter* Vst2Adapter::create(IPluginFactory* factory, const TUID classId, VstInt32 uniqueId,
                                 audioMasterCallback host)
{
    // create takes over the caller's factory reference: it is released here if allocation fails,
    // and by the destructor otherwise.
    if (factory == nullptr) return nullptr;
    auto* adapter = new (std::nothrow) Vst2Adapter(factory, host);
    if (adapter == nullptr) {
        factory->release();
        return nullptr;
    }
    bool built = false;
    // Any exception from build counts as failure. The partly built adapter is then deleted, and
    // its destructor terminates only the halves flagged as initialised.
    try {
        built = adapter->build(classId, uniqueId);
    } catch (...) {
        built = false;
    }
    if (!built) {
        delete adapter;
        return nullptr;
    }
    return adapter;
}

bool Vst2Adapter::build(const TUID classId, VstInt32 uniqueId)
{
    // The host-application object is the context both halves are initialised with. It is kept
    // until the destructor resets it, after both halves are terminated.
    hostApplication = std::make_unique<HostApplication>();
    FUnknown* context = hostApplication.get();

    FUnknown* created = nullptr;
    if (factory->createInstance(classId, IComponent::iid, reinterpret_cast<void**>(&created)) != kResultOk ||
        created == nullptr)
        return false;
    component = owned(static_cast<IComponent*>(created));
    // processor is a second interface on the component object; a component without IAudioProcessor
    // fails the build.
    processor = FUnknownPtr<IAudioProcessor>(component);
    if (!processor) return false;
    if (component->initialize(context) != kResultOk) return false;
    // This flag and controllerInitialized tell the destructor which halves need terminate.
    componentInitialized = true;

    TUID controllerId = {};
    if (component->getControllerClassId(controllerId) != kResultOk) return false;
    created = nullptr;
    if (factory->createInstance(controllerId, IEditController::iid, reinterpret_cast<void**>(&created)) !=
            kResultOk ||
        created == nullptr)
        return false;
    controller = owned(static_cast<IEditController*>(created));
    if (controller->initialize(context) != kResultOk) return false;
    controllerInitialized = true;

    componentHandler = std::make_unique<AdapterComponentHandler>(*this);
    // The component handler and the plug frame route the controller's and the view's calls back
    // into this adapter. The destructor detaches the handler before terminate.
    controller->setComponentHandler(componentHandler.get());
    plugFrame = std::make_unique<AdapterPlugFrame>(*this);

    // Processor and controller talk to each other directly.
    FUnknownPtr<IConnectionPoint> processorConnection(component);
    FUnknownPtr<IConnectionPoint> controllerConnection(controller);
    // Connecting is optional: if either half lacks IConnectionPoint they stay unconnected. If the
    // second connect fails, the first is undone so nothing is left connected one way only.
    if (processorConnection && controllerConnection) {
        if (processorConnection->connect(controllerConnection) != kResultOk) return false;
        if (controllerConnection->connect(processorConnection) != kResultOk) {
            processorConnection->disconnect(controllerConnection);
            return false;
        }
        processorPoint = processorConnection;
        controllerPoint = controllerConnection;
    }

    SpeakerArrangement stereo = SpeakerArr::kStereo;
    // Both buses start as stereo; setArrangement can switch them to mono later, while inactive.
    if (processor->setBusArrangements(&stereo, 1, &stereo, 1) != kResultOk) return false;

    // The controller starts from the processor's state.
    MemoryStream state;
    if (component->getState(&state) != kResultOk) return false;
    // Rewinds the stream so the controller reads the state from its start.
    state.seek(0, IBStream::kIBSeekSet, nullptr);
    if (controller->setComponentState(&state) != kResultOk) return false;

    // The controller describes each slot. It must agree with the VST2 list:
    // every listed parameter writable and not the bypass, Bypass the bypass.
    slotInfo.assign(static_cast<size_t>(kSlotCount), ParameterInfo{});
    std::vector<bool> described(static_cast<size_t>(kSlotCount), false);
    const int32 controllerCount = controller->getParameterCount();
    // Ids that map to no slot are skipped. A later entry for the same slot overwrites the earlier
    // one.
    for (int32 i = 0; i < controllerCount; ++i) {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) != kResultOk) return false;
        const int slot = slotOf(info.id);
        if (slot < 0) continue;
        const bool isBypass = (info.flags & ParameterInfo::kIsBypass) != 0;
        if ((info.flags & ParameterInfo::kIsReadOnly) != 0 || isBypass != (slot == kBypassSlot)) return false;
        slotInfo[static_cast<size_t>(slot)] = info;
        described[static_cast<size_t>(slot)] = true;
    }
    // Every slot must have been described. Each shadow starts at the controller's normalised value
    // and is stored without dirty marks, so the first block sends no changes.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (!described[static_cast<size_t>(slot)]) return false;
        traffic.reset(slot, controller->getParamNormalized(idOfSlot(slot)));
    }
    // Holds one gesture counter per VST2 parameter, so it is sized by kVst2ParameterCount rather
    // than kSlotCount.
    openEdits.assign(static_cast<size_t>(kVst2ParameterCount), 0);
    inputChanges = std::make_unique<BlockParameterChanges>(kSlotCount);
    outputChanges = std::make_unique<BlockParameterChanges>(0);

    // Names and the category the host shows come from the factory's records.
    PFactoryInfo factoryInfo;
    // Without factory info, vendorName keeps its value. The class whose id matches classId gives
    // the effect name and, through IPluginFactory2 when available, the subcategories that
    // effGetPlugCategory reads.
    if (factory->getFactoryInfo(&factoryInfo) == kResultOk) vendorName = factoryInfo.vendor;
    FUnknownPtr<IPluginFactory2> factory2(factory);
    for (int32 i = 0; i < factory->countClasses(); ++i) {
        PClassInfo info;
        if (factory->getClassInfo(i, &info) != kResultOk || std::memcmp(info.cid, classId, sizeof(TUID)) != 0)
            continue;
        effectName = info.name;
        PClassInfo2 info2;
        if (factory2 && factory2->getClassInfo2(i, &info2) == kResultOk) subCategories = info2.subCategories;
    }

    // One input bus and one output bus; their channel-pointer arrays are pointed at each piece of
    // the host's buffers in process.
    processData.numInputs = 1;
    processData.numOutputs = 1;
    processData.inputs = &inputBus;
    processData.outputs = &outputBus;
    inputBus.numChannels = channels;
    outputBus.numChannels = channels;

    aeffect.magic = kEffectMagic;
    aeffect.dispatcher = &Vst2Adapter::dispatchThunk;
    aeffect.process = &Vst2Adapter::processThunk;
    aeffect.setParameter = &Vst2Adapter::setParameterThunk;
    aeffect.getParameter = &Vst2Adapter::getParameterThunk;
    aeffect.numPrograms = 1;
    aeffect.numParams = kVst2ParameterCount;
    aeffect.numInputs = channels;
    aeffect.numOutputs = channels;
    // With effFlagsProgramChunks the host saves and restores through effGetChunk and effSetChunk
    // rather than through parameter values.
    aeffect.flags =
        effFlagsHasEditor | effFlagsCanReplacing | effFlagsCanDoubleReplacing | effFlagsProgramChunks;
    aeffect.initialDelay = 0;
    // Lets the static thunks find this adapter from the AEffect the host passes.
    aeffect.object = this;
    aeffect.uniqueID = uniqueId;
    aeffect.version = kVendorVersion;
    aeffect.processReplacing = &Vst2Adapter::processThunk;
    aeffect.processDoubleReplacing = &Vst2Adapter::processDoubleThunk;
    return true;
}

Vst2Adapter::~Vst2Adapter()
{
    // Teardown runs in reverse of build: the editor closes, processing stops and the connections
    // are undone both ways. Then the component handler is detached, each initialised half is
    // terminated and the references are dropped. The factory is released last, just before the
    // instance count drops.
    closeEditor();
    if (active) setMains(false);
    if (processorPoint && controllerPoint) {
        controllerPoint->disconnect(processorPoint);
        processorPoint->disconnect(controllerPoint);
    }
    processorPoint = nullptr;
    controllerPoint = nullptr;
    if (controller) {
        controller->setComponentHandler(nullptr);
        if (controllerInitialized) controller->terminate();
    }
    if (component && componentInitialized) component->terminate();
    controller = nullptr;
    processor = nullptr;
    component = nullptr;
    hostApplication.reset();
    if (factory != nullptr) factory->release();
    factory = nullptr;
    leaveInstance();
}

VstIntPtr Vst2Adapter::callHost(int opcode, int index, VstIntPtr value, void* ptr, float opt)
{
    // Without a host callback, every host call answers 0.
    return hostCallback != nullptr ? hostCallback(&aeffect, opcode, index, value, ptr, opt) : 0;
}

// ---- AEffect callbacks ----

VstIntPtr Vst2Adapter::dispatchThunk(AEffect* effect, int opcode, int index, VstIntPtr value, void* ptr,
                                     float opt)
{
    Vst2Adapter* adapter = adapterOf(effect);
    if (adapter == nullptr) return 0;
    // effClose is handled before the guard: it clears the back pointer, deletes the adapter and
    // answers 1.
    if (opcode == effClose) {
        effect->object = nullptr;
        delete adapter;
        return 1;
    }
    return hostCallOr<VstIntPtr>(0, [&] { return adapter->dispatch(opcode, index, value, ptr, opt); });
}

void Vst2Adapter::setParameterThunk(AEffect* effect, int index, float value)
{
    Vst2Adapter* adapter = adapterOf(effect);
    if (adapter == nullptr) return;
    hostCallOr(0, [&] {
        adapter->setParameter(index, value);
        return 0;
    });
}

float Vst2Adapter::getParameterThunk(AEffect* effect, int index)
{
    Vst2Adapter* adapter = adapterOf(effect);
    if (adapter == nullptr) return 0.f;
    return hostCallOr(0.f, [&] { return adapter->getParameter(index); });
}

void Vst2Adapter::processThunk(AEffect* effect, float** inputs, float** outputs, int frames)
{
    Vst2Adapter* adapter = adapterOf(effect);
    if (adapter == nullptr) return;
    hostCallOr(0, [&] {
        adapter->process(inputs, outputs, frames);
        return 0;
    });
}

void Vst2Adapter::processDoubleThunk(AEffect* effect, double** inputs, double** outputs, int frames)
{
    Vst2Adapter* adapter = adapterOf(effect);
    if (adapter == nullptr) return;
    hostCallOr(0, [&] {
        adapter->process(inputs, outputs, frames);
        return 0;
    });
}

// ---- Parameters ----

void Vst2Adapter::setParameter(int index, float value)
{
    // Indexes outside the VST2 list and non-finite values are ignored. The clamped value is
    // shadowed and marked for both the processor and the controller; neither is called here.
    if (!validIndex(index) || !std::isfinite(value)) return;
    traffic.setFromHost(index, clampUnit(value));
}

float Vst2Adapter::getParameter(int index) const
{
    // Reads the shadow, so host and editor writes show at once, before the processor or the
    // controller has taken them.
    return validIndex(index) ? static_cast<float>(traffic.value(index)) : 0.f;
}

void Vst2Adapter::flushToController()
{
    // Hands the controller each value marked for it since the last drain, lowest slot first.
    // Editor writes are never marked for the controller.
    traffic.drainForController(
        [this](int slot, double value) { controller->setParamNormalized(idOfSlot(slot), value); });
}

void Vst2Adapter::refreshShadowsFromController()
{
    // Re-reads every slot without marking, so the values the controller now holds are not sent
    // back to it or to the processor.
    for (int slot = 0; slot < kSlotCount; ++slot)
        traffic.reset(slot, controller->getParamNormalized(idOfSlot(slot)));
}

bool Vst2Adapter::parameterText(int opcode, int index, char* text)
{
    if (!validIndex(index) || text == nullptr) return false;
    const ParameterInfo& info = slotInfo[static_cast<size_t>(index)];
    static_assert(namesFit(kParamNameCapacity), "every parameter name is written whole");
    switch (opcode) {
    case effGetParamName: copyToHost(text, kParamNameCapacity, utf16ToUtf8(info.title)); return true;
    case effGetParamLabel: copyToHost(text, kParamLabelCapacity, utf16ToUtf8(info.units)); return true;
    case effGetParamDisplay: {
        // The text renders the current shadow, which the controller may not yet have been given. A
        // failed call gives an empty string.
        String128 display = {};
        if (controller->getParamStringByValue(info.id, traffic.value(index), display) != kResultOk)
            display[0] = 0;
        copyToHost(text, kParamDisplayCapacity, utf16ToUtf8(display));
        return true;
    }
    default: return false;
    }
}

bool Vst2Adapter::stringToParameter(int index, const char* text)
{
    if (!validIndex(index)) return false;
    const ParameterInfo& info = slotInfo[static_cast<size_t>(index)];
    // A null text only asks whether the parameter takes text, and every valid index answers yes.
    if (text == nullptr) return true; // the host asks whether the parameter takes text at all
    String128 wide = {};
    // At most 127 units and a terminator fit in String128.
    utf8ToUtf16(text, wide, 128);
    ParamValue value = 0.0;
    if (controller->getParamValueByString(info.id, wide, value) != kResultOk || !std::isfinite(value))
        return false;
    value = clampUnit(value);
    traffic.setFromHost(index, value);
    // Flushed at once, so the controller holds the parsed value right away; the processor takes it
    // at its next block.
    flushToController();
    return true;
}

// As the VST3 SDK's wrapper answers, but for one field: the full title as
// label, the short title (cut to the field) as short label; a one-step
// parameter is a switch, a continuous one ramps. A stepped one (the type
// selectors) gets no integer range: Ardour and Qtractor take minInteger and
// maxInteger as the range of the values they pass to setParameter, so with
// 0..32 a host's choice of type 16 arrives as 16, is held at 1 and becomes
// type 32. Its values stay 0..1 and its text names the type. The controller
// keeps every parameter in its root unit, so no category is given.
bool Vst2Adapter::parameterProperties(int index, ParameterProperties* properties) const
{
    if (!validIndex(index) || properties == nullptr) return false;
    const ParameterInfo& info = slotInfo[static_cast<size_t>(index)];
    std::memset(properties, 0, sizeof *properties);
    // Both labels are cut to their fields' sizes by copyToHost, at a UTF-8 character boundary.
    copyToHost(properties->label, sizeof properties->label, utf16ToUtf8(info.title));
    copyToHost(properties->shortLabel, sizeof properties->shortLabel, utf16ToUtf8(info.shortTitle));
    // A stepCount of 0 ramps and 1 is a switch; any other count leaves flags at 0 from the memset.
    if (info.stepCount == 0) properties->flags = kParameterCanRamp;
    if (info.stepCount == 1) properties->flags = kParameterIsSwitch;
    return true;
}

// A host's bypass is a host change of the Bypass parameter: the processor
// takes it at the start of its next block, the controller at the next flush.
void Vst2Adapter::setBypass(bool on) { traffic.setFromHost(kBypassSlot, on ? 1.0 : 0.0); }

// ---- Processing ----

bool Vst2Adapter::applySetup()
{
    // Asks the host whether it renders offline. Any other answer, including 0 from a missing
    // callback, sets up realtime processing.
    const VstIntPtr level = callHost(audioMasterGetCurrentProcessLevel);
    ProcessSetup setup{level == kVstProcessLevelOffline ? kOffline : kRealtime, sampleSize, maxBlockSize,
                       sampleRate};
    return processor->setupProcessing(setup) == kResultOk;
}

void Vst2Adapter::setMains(bool on)
{
    // Switching on succeeds only after both setup and setActive succeed. If either fails, active
    // stays false and later process calls output silence. Switching off clears active before
    // anything else.
    if (on == active) return;
    if (on) {
        if (!applySetup()) return;
        if (component->setActive(true) != kResultOk) return;
        processor->setProcessing(true);
        active = true;
    } else {
        active = false;
        processor->setProcessing(false);
        component->setActive(false);
    }
}

bool Vst2Adapter::setPrecision(VstIntPtr precision)
{
    if (active) return false;
    // Only while inactive. A precision the code does not know, or one the processor cannot handle,
    // leaves sampleSize as it was.
    const int32 size = precision == kVstProcessPrecision64   ? kSample64
                       : precision == kVstProcessPrecision32 ? kSample32
                                                             : -1;
    if (size < 0 || processor->canProcessSampleSize(size) != kResultTrue) return false;
    sampleSize = size;
    applySetup();
    return true;
}

template <typename Sample>
void Vst2Adapter::process(Sample** inputs, Sample** outputs, int frames)
{
    // With no frames or a null output array, nothing is written.
    if (frames <= 0 || outputs == nullptr) return;
    bool buffersValid = inputs != nullptr;
    for (int c = 0; c < channels; ++c)
        if (outputs[c] == nullptr || (inputs != nullptr && inputs[c] == nullptr)) buffersValid = false;
    // When inactive, or when any channel buffer is missing, every non-null output channel is
    // zeroed instead of processed.
    if (!active || !buffersValid) {
        for (int c = 0; c < channels; ++c)
            if (outputs[c] != nullptr) std::fill(outputs[c], outputs[c] + frames, Sample(0));
        return;
    }

    // Values the host or the editor set since the last block, at offset 0.
    inputChanges->clear();
    // Drained once per host call, so a call split into pieces hands the changes to the first piece
    // only; the clear after each piece keeps them from repeating.
    traffic.drainForProcessor(
        [this](int slot, double value) { inputChanges->add(idOfSlot(slot), 0, value); });

    constexpr bool isDouble = std::is_same<Sample, double>::value;
    processData.symbolicSampleSize = isDouble ? kSample64 : kSample32;
    inputBus.numChannels = channels;
    outputBus.numChannels = channels;
    // Longer calls than the block size the host announced run in pieces.
    for (int done = 0; done < frames;) {
        // With maxBlockSize 512, a call of 1200 frames runs as 512, 512 and 176.
        const int count = std::min(frames - done, static_cast<int>(maxBlockSize));
        for (int c = 0; c < channels; ++c) {
            inputPointers[c] = inputs[c] + done;
            outputPointers[c] = outputs[c] + done;
        }
        if constexpr (isDouble) {
            // The pointer arrays hold Sample pointers; the casts only give them the bus's type,
            // which matches the chosen Sample.
            inputBus.channelBuffers64 = reinterpret_cast<Sample64**>(inputPointers);
            outputBus.channelBuffers64 = reinterpret_cast<Sample64**>(outputPointers);
        } else {
            inputBus.channelBuffers32 = reinterpret_cast<Sample32**>(inputPointers);
            outputBus.channelBuffers32 = reinterpret_cast<Sample32**>(outputPointers);
        }
        inputBus.silenceFlags = 0;
        outputBus.silenceFlags = 0;
        outputChanges->clear();
        processData.numSamples = count;
        processData.inputParameterChanges = inputChanges.get();
        processData.outputParameterChanges = outputChanges.get();
        // A failed process zeroes only this piece's outputs.
        if (processor->process(processData) != kResultOk)
            for (int c = 0; c < channels; ++c)
                std::fill(outputs[c] + done, outputs[c] + done + count, Sample(0));
        inputChanges->clear();
        done += count;
    }
}

// ---- Buses ----

bool Vst2Adapter::setArrangement(const VstSpeakerArrangement* inputs, const VstSpeakerArrangement* outputs)
{
    // Only while inactive, and only with the same count, 1 or 2, on both sides. The processor must
    // accept the arrangement before channels and the AEffect counts change.
    if (active || inputs == nullptr || outputs == nullptr) return false;
    const int count = inputs->numChannels;
    if (count != outputs->numChannels || (count != 1 && count != 2)) return false;
    SpeakerArrangement arrangement = count == 2 ? SpeakerArr::kStereo : SpeakerArr::kMono;
    if (processor->setBusArrangements(&arrangement, 1, &arrangement, 1) != kResultOk) return false;
    channels = count;
    aeffect.numInputs = count;
    aeffect.numOutputs = count;
    return true;
}

bool Vst2Adapter::getPinProperties(int index, bool input, VstPinProperties* properties) const
{
    // An index beyond the channel count gives false. Stereo labels are "Stereo In L" and "Stereo
    // In R", with short labels "InL" and "InR"; mono uses "Mono In" and "In".
    if (properties == nullptr || index < 0 || index >= channels) return false;
    std::memset(properties, 0, sizeof *properties);
    const char* side = channels == 1 ? "" : (index == 0 ? " L" : " R");
    const std::string label = std::string(input ? "Stereo In" : "Stereo Out") + side;
    copyToHost(properties->label, kPinLabelCapacity,
               channels == 1 ? (input ? "Mono In" : "Mono Out") : label);
    copyToHost(properties->shortLabel, kPinShortLabelCapacity,
               std::string(input ? "In" : "Out") + (channels == 1 ? "" : (index == 0 ? "L" : "R")));
    properties->flags = kPinIsActive | kPinUseSpeaker | (channels == 2 ? kPinIsStereo : 0);
    properties->arrangementType = channels == 2 ? ::kSpeakerArrStereo : ::kSpeakerArrMono;
    return true;
}

// ---- State ----

VstIntPtr Vst2Adapter::getChunk(void** data)
{
    if (data == nullptr) return 0;
    *data = nullptr;
    // Flushed first, so the controller's own state includes the host's writes.
    flushToController();
    // The component part holds the values the host and the editor set, even
    // those the processor only takes at its next block; it is written by the
    // same writer the processor uses, so the processor reads it back as its own.
    double values[ComponentStateChunk::kCount];
    // Maps each component-chunk id to its slot; any id without a slot fails the save with 0.
    for (int32 id = 0; id < ComponentStateChunk::kCount; ++id) {
        const int slot = slotOf(static_cast<ParamID>(id));
        if (slot < 0) return 0;
        values[id] = traffic.value(slot);
    }
    MemoryStream componentState;
    MemoryStream controllerState;
    if (!writeStateChunk(&componentState, values) || controller->getState(&controllerState) != kResultOk)
        return 0;
    // The container lives in chunk, a member, so the pointer handed to the host stays valid until
    // the next getChunk or the adapter's deletion.
    if (!writeStateContainer(streamBytes(componentState), streamBytes(controllerState), chunk)) return 0;
    *data = chunk.data();
    return static_cast<VstIntPtr>(chunk.size());
}

bool Vst2Adapter::setChunk(const void* data, VstIntPtr size)
{
    // Everything is checked before anything changes.
    if (data == nullptr || size <= 0 || static_cast<std::size_t>(size) > StateContainer::kMaxSize)
        return false;
    StateContainerParts parts;
    if (!readStateContainer(data, static_cast<std::size_t>(size), parts)) return false;

    // The parts point into the host's buffer and are read in place.
    MemoryStream componentState(const_cast<std::uint8_t*>(parts.component),
                                static_cast<TSize>(parts.componentSize));
    if (component->setState(&componentState) != kResultOk) return false;
    // Once the processor has taken the state, queued writes for both sides are discarded so they
    // cannot overwrite the loaded values. The controller then gets the same component bytes and
    // its own state, and the shadows are re-read from it.
    traffic.dropProcessorChanges();
    traffic.drainForController([](int, double) {});
    componentState.seek(0, IBStream::kIBSeekSet, nullptr);
    controller->setComponentState(&componentState);
    MemoryStream controllerState(const_cast<std::uint8_t*>(parts.controller),
                                 static_cast<TSize>(parts.controllerSize));
    controller->setState(&controllerState);
    refreshShadowsFromController();
    return true;
}

// ---- Editor ----

bool Vst2Adapter::editorRect(ERect** rect)
{
    if (rect == nullptr) return false;
    // The view is created on demand and kept, so an effEditGetRect before effEditOpen creates the
    // view that the open then reuses.
    if (!view) view = owned(controller->createView(ViewType::kEditor));
    if (!view) return false;
    ViewRect size;
    if (view->getSize(&size) != kResultOk) return false;
    // Coordinates are narrowed to short, the type ERect stores.
    viewRect.left = static_cast<short>(size.left);
    viewRect.top = static_cast<short>(size.top);
    viewRect.right = static_cast<short>(size.right);
    viewRect.bottom = static_cast<short>(size.bottom);
    *rect = &viewRect;
    return true;
}

bool Vst2Adapter::openEditor(void* window)
{
    if (window == nullptr) return false;
    // Reopening first closes the view that is attached.
    if (viewAttached) closeEditor();
    if (!view) view = owned(controller->createView(ViewType::kEditor));
    if (!view) return false;
    // Only X11 embedding is supported; a view without it is dropped.
    if (view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue) {
        view = nullptr;
        return false;
    }
    view->setFrame(plugFrame.get());
    if (view->attached(window, kPlatformTypeX11EmbedWindowID) != kResultOk) {
        view->setFrame(nullptr);
        view = nullptr;
        // Anything registered in the run loop during the failed attach is dropped with the view.
        editorLoop.clear();
        return false;
    }
    viewAttached = true;
    ViewRect size;
    if (view->getSize(&size) == kResultOk) {
        viewRect.left = static_cast<short>(size.left);
        viewRect.top = static_cast<short>(size.top);
        viewRect.right = static_cast<short>(size.right);
        viewRect.bottom = static_cast<short>(size.bottom);
    }
    return true;
}

void Vst2Adapter::closeEditor()
{
    if (view) {
        // removed is sent only to an attached view; in both cases the frame is detached and the
        // view dropped.
        if (viewAttached) view->removed();
        view->setFrame(nullptr);
        view = nullptr;
    }
    viewAttached = false;
    editorLoop.clear();
    // A gesture cut short by the closing window still ends for the host.
    endOpenEdits();
}

void Vst2Adapter::idleEditor()
{
    // The controller is flushed on every idle, even with no editor open, so host writes reach it
    // regularly.
    flushToController();
    if (viewAttached) editorLoop.service();
}

void Vst2Adapter::endOpenEdits()
{
    // Sends one end per unmatched begin; for example, two open begins on index 3 send two ends for
    // index 3.
    for (int i = 0; i < static_cast<int>(openEdits.size()); ++i)
        while (openEdits[static_cast<size_t>(i)] > 0) {
            --openEdits[static_cast<size_t>(i)];
            callHost(audioMasterEndEdit, i);
        }
}

// The host hears of edits to its own parameters only; an edit of Bypass in
// the editor goes to the processor alone, as with the SDK's wrapper.
void Vst2Adapter::editorBeginEdit(ParamID id)
{
    const int index = slotOf(id);
    // validIndex filters out slots the host does not list, so they are neither counted nor
    // reported.
    if (!validIndex(index)) return;
    ++openEdits[static_cast<size_t>(index)];
    callHost(audioMasterBeginEdit, index);
}

void Vst2Adapter::editorPerformEdit(ParamID id, ParamValue value)
{
    const int slot = slotOf(id);
    if (slot < 0 || !std::isfinite(value)) return;
    value = clampUnit(value);
    // Editor values are marked for the processor only, since the controller already holds them.
    // The host hears of them through automate for listed slots only.
    traffic.setFromEditor(slot, value);
    if (validIndex(slot)) callHost(audioMasterAutomate, slot, 0, nullptr, static_cast<float>(value));
}

void Vst2Adapter::editorEndEdit(ParamID id)
{
    const int index = slotOf(id);
    // An end without a begin would unbalance the host's gesture count.
    if (!validIndex(index) || openEdits[static_cast<size_t>(index)] == 0) return;
    --openEdits[static_cast<size_t>(index)];
    callHost(audioMasterEndEdit, index);
}

void Vst2Adapter::editorRestart(int32 flags)
{
    // New controller values are re-read into the shadows and the host is asked to redraw. Latency
    // and I/O changes are both reported as an I/O change.
    if (flags & kParamValuesChanged) {
        refreshShadowsFromController();
        callHost(kAudioMasterUpdateDisplay);
    }
    if (flags & (kLatencyChanged | kIoChanged)) callHost(kAudioMasterIOChanged);
}

tresult Vst2Adapter::editorResize(IPlugView* requester, ViewRect* newSize)
{
    // Only the view this adapter holds may resize. Sizes must be positive and fit a short, as
    // ERect stores them.
    if (newSize == nullptr || requester == nullptr || requester != view.get()) return kInvalidArgument;
    const int width = newSize->getWidth();
    const int height = newSize->getHeight();
    if (width <= 0 || height <= 0 || width > SHRT_MAX || height > SHRT_MAX) return kInvalidArgument;
    // The host's own answer decides.
    if (callHost(audioMasterSizeWindow, width, height) == 0) return kResultFalse;
    // The stored rect keeps its origin and takes the new size; the view is told its size only
    // after the host has accepted.
    viewRect.right = static_cast<short>(viewRect.left + width);
    viewRect.bottom = static_cast<short>(viewRect.top + height);
    view->onSize(newSize);
    return kResultTrue;
}

// ---- Dispatcher ----

VstIntPtr Vst2Adapter::dispatch(int opcode, int index, VstIntPtr value, void* ptr, float opt)
{
    switch (opcode) {
    case effOpen: return 0;
    // A single program: selection and naming are ignored, and the name reported is always Default.
    case effSetProgram: return 0; // one program
    case effGetProgram: return 0;
    case effSetProgramName: return 0;
    case effGetProgramName: copyToHost(static_cast<char*>(ptr), kProgramNameCapacity, kProgramName); return 0;
    case effGetProgramNameIndexed:
        if (index != 0 || ptr == nullptr) return 0;
        copyToHost(static_cast<char*>(ptr), kProgramNameCapacity, kProgramName);
        return 1;

    case effGetParamName:
    case effGetParamLabel:
    // The text opcodes answer 0 whether or not text was written.
    case effGetParamDisplay: parameterText(opcode, index, static_cast<char*>(ptr)); return 0;
    case effCanBeAutomated:
        // Automatable only for a listed slot whose controller info carries kCanAutomate.
        return validIndex(index) &&
               (slotInfo[static_cast<size_t>(index)].flags & ParameterInfo::kCanAutomate) != 0;
    case effString2Parameter: return stringToParameter(index, static_cast<const char*>(ptr)) ? 1 : 0;
    case kEffGetParameterProperties:
        return parameterProperties(index, static_cast<ParameterProperties*>(ptr)) ? 1 : 0;
    // A non-zero value means bypass on; the answer is always 1.
    case kEffSetBypass: setBypass(value != 0); return 1;

    case effSetSampleRate:
        // The sample rate and block size change only while inactive, and applySetup passes them on
        // at once. Block sizes below 1 or above 2^20 are ignored.
        if (std::isfinite(opt) && opt > 0.f && !active) {
            sampleRate = opt;
            applySetup();
        }
        return 0;
    case effSetBlockSize:
        if (value > 0 && value <= (1 << 20) && !active) {
            maxBlockSize = static_cast<int32>(value);
            applySetup();
        }
        return 0;
    case effMainsChanged: setMains(value != 0); return 0;
    case effSetProcessPrecision: return setPrecision(value) ? 1 : 0;
    case effSetSpeakerArrangement:
        return setArrangement(reinterpret_cast<const VstSpeakerArrangement*>(value),
                              static_cast<const VstSpeakerArrangement*>(ptr))
                   ? 1
                   : 0;
    case effGetSpeakerArrangement: {
        // value and ptr carry the addresses of the host's pointer slots. Both slots receive the
        // same static record for the current channel count.
        auto** inputs = reinterpret_cast<VstSpeakerArrangement**>(value);
        auto** outputs = static_cast<VstSpeakerArrangement**>(ptr);
        if (inputs == nullptr || outputs == nullptr) return 0;
        *inputs = arrangementFor(channels);
        *outputs = arrangementFor(channels);
        return 1;
    }
    case effGetInputProperties:
        return getPinProperties(index, true, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
        return getPinProperties(index, false, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;

    case effGetChunk: return getChunk(static_cast<void**>(ptr));
    case effSetChunk: return setChunk(ptr, value) ? 1 : 0;

    case effEditGetRect: return editorRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen: return openEditor(ptr) ? 1 : 0;
    case effEditClose: closeEditor(); return 1;
    case effEditIdle: idleEditor(); return 0;

    case effIdentify: return CCONST('N', 'v', 'E', 'f');
    case effGetPlugCategory: return plugCategoryOf(subCategories.c_str());
    case effGetEffectName:
        if (ptr == nullptr) return 0;
        copyToHost(static_cast<char*>(ptr), kEffectNameCapacity, effectName);
        return 1;
    case effGetProductString:
        if (ptr == nullptr) return 0;
        // The product string reuses the effect name.
        copyToHost(static_cast<char*>(ptr), kProductCapacity, effectName);
        return 1;
    case effGetVendorString:
        if (ptr == nullptr) return 0;
        copyToHost(static_cast<char*>(ptr), kVendorCapacity, vendorName);
        return 1;
    case effGetVendorVersion: return kVendorVersion;
    case effCanDo: return canDo(static_cast<const char*>(ptr));
    case effGetVstVersion: return kVstVersion;
    case kEffGetTailSize: {
        const uint32 tail = processor->getTailSamples();
        // An infinite tail is reported as 0, and a finite one above INT_MAX as INT_MAX.
        return tail == kInfiniteTail ? 0 : static_cast<VstIntPtr>(std::min<uint32>(tail, INT_MAX));
    }
    case effGetCurrentMidiProgram: return -1;
    default: return 0;
    }
}

VstIntPtr Vst2Adapter::canDo(const char* what) const
{
    if (what == nullptr) return 0;
    // Only exact matches count: 1 for a listed capability, -1 for a listed refusal, and 0 for
    // anything else.
    static const char* const kYes[] = {"plugAsChannelInsert", "plugAsSend", "1in1out", "2in2out", "bypass"};
    static const char* const kNo[] = {"sendVstEvents",       "sendVstMidiEvent", "receiveVstEvents",
                                      "receiveVstMidiEvent", "midiProgramNames", "offline"};
    for (const char* yes : kYes)
        if (std::strcmp(what, yes) == 0) return 1;
    for (const char* no : kNo)
        if (std::strcmp(what, no) == 0) return -1;
    return 0;
}

} // namespace Larkvane::Vst2

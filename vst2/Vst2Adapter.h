#pragma once
// One VST2 plug-in instance over the plug-in's VST3 processor and controller:
// the AEffect the host sees, its dispatcher and audio callbacks, parameter
// traffic through atomics, state chunks and the editor in the host's window.
// Hosts see the parameters of the VST2 list (Vst2ParameterList.h) and switch
// Bypass through effSetBypass; the meters stay with the editor.

#include "vst2/EditorRunLoop.h"
#include "vst2/ParameterTraffic.h"
#include "vst2/Vst2Abi.h"
#include "vst2/Vst2ParameterList.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace Steinberg::Vst {
class HostApplication;
}

namespace Larkvane::Vst2 {

class AdapterComponentHandler;
class AdapterPlugFrame;
class BlockParameterChanges;

class Vst2Adapter {
public:
    // Creates the processor (classId) and its controller through the factory
    // and wires them up. Takes over the factory reference in every case: it
    // is released here on failure, or when the instance closes. Null when any
    // step fails; nothing is left behind.
    static Vst2Adapter* create(Steinberg::IPluginFactory* factory, const Steinberg::TUID classId,
                               VstInt32 uniqueId, audioMasterCallback host);

    ~Vst2Adapter();
    Vst2Adapter(const Vst2Adapter&) = delete;
    Vst2Adapter& operator=(const Vst2Adapter&) = delete;

    AEffect* effect() { return &aeffect; }

    // Number of adapters alive in this module (for the module's own set-up
    // and clean-up, and for tests).
    static int liveInstances();

    // Called by the component handler and the frame.
    void editorBeginEdit(Steinberg::Vst::ParamID id);
    void editorPerformEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value);
    void editorEndEdit(Steinberg::Vst::ParamID id);
    void editorRestart(Steinberg::int32 flags);
    Steinberg::tresult editorResize(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize);
    EditorRunLoop& runLoop() { return editorLoop; }

private:
    Vst2Adapter(Steinberg::IPluginFactory* factory, audioMasterCallback host);
    bool build(const Steinberg::TUID classId, VstInt32 uniqueId);

    // AEffect callbacks.
    static VstIntPtr dispatchThunk(AEffect* effect, int opcode, int index, VstIntPtr value, void* ptr,
                                   float opt);
    static void setParameterThunk(AEffect* effect, int index, float value);
    static float getParameterThunk(AEffect* effect, int index);
    static void processThunk(AEffect* effect, float** inputs, float** outputs, int frames);
    static void processDoubleThunk(AEffect* effect, double** inputs, double** outputs, int frames);

    VstIntPtr dispatch(int opcode, int index, VstIntPtr value, void* ptr, float opt);
    void setParameter(int index, float value);
    float getParameter(int index) const;
    template <typename Sample>
    void process(Sample** inputs, Sample** outputs, int frames);

    // Parameter values travel in slots: slot i < kVst2ParameterCount is VST2
    // index i, the last slot is Bypass.
    static constexpr int kBypassSlot = kVst2ParameterCount;
    static constexpr int kSlotCount = kVst2ParameterCount + 1;
    static_assert(kSlotCount <= ParameterTraffic::kCapacity, "every slot has its shadow");
    static constexpr bool validIndex(int index) { return index >= 0 && index < kVst2ParameterCount; }
    // -1 for the ids no host reaches (the meters).
    static constexpr int slotOf(Steinberg::Vst::ParamID id)
    {
        return id == static_cast<Steinberg::Vst::ParamID>(kBypassId) ? kBypassSlot : vst2IndexOfId(id);
    }
    static constexpr Steinberg::Vst::ParamID idOfSlot(int slot)
    {
        return static_cast<Steinberg::Vst::ParamID>(
            slot == kBypassSlot ? kBypassId : kVst2ParameterIds[static_cast<std::size_t>(slot)]);
    }
    VstIntPtr callHost(int opcode, int index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.f);

    // Dispatcher pieces.
    // Hands rate, block size and precision to the processor (also while
    // suspended, so the tail it reports follows the host's rate).
    bool applySetup();
    void setMains(bool on);
    bool setPrecision(VstIntPtr precision);
    bool setArrangement(const VstSpeakerArrangement* inputs, const VstSpeakerArrangement* outputs);
    bool getPinProperties(int index, bool input, VstPinProperties* properties) const;
    VstIntPtr getChunk(void** data);
    bool setChunk(const void* data, VstIntPtr size);
    bool parameterText(int opcode, int index, char* text);
    bool stringToParameter(int index, const char* text);
    bool parameterProperties(int index, ParameterProperties* properties) const;
    void setBypass(bool on);
    bool editorRect(ERect** rect);
    bool openEditor(void* window);
    void closeEditor();
    void idleEditor();
    void flushToController();
    void refreshShadowsFromController();
    void endOpenEdits();
    VstIntPtr canDo(const char* what) const;

    audioMasterCallback hostCallback;
    AEffect aeffect{};

    Steinberg::IPluginFactory* factory = nullptr; // one reference, ours
    std::unique_ptr<Steinberg::Vst::HostApplication> hostApplication;
    Steinberg::IPtr<Steinberg::Vst::IComponent> component;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processor;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controller;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> processorPoint;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> controllerPoint;
    bool componentInitialized = false;
    bool controllerInitialized = false;
    std::unique_ptr<AdapterComponentHandler> componentHandler;
    std::unique_ptr<AdapterPlugFrame> plugFrame;

    // Parameters: the controller's description of each slot, the values.
    std::vector<Steinberg::Vst::ParameterInfo> slotInfo;
    ParameterTraffic traffic;   // indexed by slot
    std::vector<int> openEdits; // per VST2 index: begun edits not yet ended

    // Processing.
    double sampleRate = 44100.0;
    Steinberg::int32 maxBlockSize = 1024;
    Steinberg::int32 sampleSize = Steinberg::Vst::kSample32;
    Steinberg::int32 channels = 2;
    std::atomic<bool> active{false}; // read by the audio callbacks
    std::unique_ptr<BlockParameterChanges> inputChanges;
    std::unique_ptr<BlockParameterChanges> outputChanges; // the processor gives none back
    Steinberg::Vst::AudioBusBuffers inputBus{};
    Steinberg::Vst::AudioBusBuffers outputBus{};
    void* inputPointers[2] = {};
    void* outputPointers[2] = {};
    Steinberg::Vst::ProcessData processData{};

    std::string effectName;
    std::string vendorName;
    std::string subCategories;

    // Chunk handed to the host by effGetChunk; valid until the next call.
    std::vector<std::uint8_t> chunk;

    // Editor.
    Steinberg::IPtr<Steinberg::IPlugView> view;
    bool viewAttached = false;
    ERect viewRect{};
    EditorRunLoop editorLoop;
};

} // namespace Larkvane::Vst2

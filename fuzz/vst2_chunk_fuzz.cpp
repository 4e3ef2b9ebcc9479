// Feeds arbitrary bytes, as the chunk a VST2 host hands back with
// effSetChunk, to one instance of the VST2 adapter over the real processor
// and controller. Whatever the bytes, nothing may crash or read out of bounds;
// a refused chunk changes nothing (effGetChunk gives the same bytes as
// before); an accepted one leaves a state whose chunk is accepted again and
// then gives itself back unchanged.
//
// Links vst2/*.cpp without the entry (kvx7_vst2), the processor and the
// controller (kvx7_engine, kvx7_core) in the CMake build, -DKVX7_FUZZ=ON.
// Run with the seed file (the container writer over the other two seeds):
//   ./vst2_chunk_fuzz -max_total_time=30 fuzz/corpus/vst2_chunk

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/DialbenchController.h"
#include "core/state/ClassIds.h"
#include "engine/DialbenchProcessor.h"
#include "sdklayer/plugin/PluginFactory.h"
#include "vst2/Vst2Adapter.h"

namespace {

using namespace Steinberg;

VstIntPtr host(AEffect*, int opcode, int, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

AEffect* instance()
{
    static AEffect* effect = [] {
        static const PFactoryInfo info("Larkvane", "", "", PFactoryInfo::kUnicode);
        auto* factory = new CPluginFactory(info);
        PClassInfo2 processor(Larkvane::ProcessorUID.toTUID(), PClassInfo::kManyInstances,
                              "Audio Module Class", "KVX7", 1, "Fx", "", "1", "VST 3.7.2");
        PClassInfo2 controller(Larkvane::ControllerUID.toTUID(), PClassInfo::kManyInstances,
                               "Component Controller Class", "KVX7Controller", 0, "", "", "1", "VST 3.7.2");
        factory->registerClass(processor, Larkvane::DialbenchProcessor::createInstance);
        factory->registerClass(controller, Larkvane::DialbenchController::createInstance);
        auto* adapter =
            Larkvane::Vst2::Vst2Adapter::create(factory, Larkvane::ProcessorUID.toTUID(), 0x4B565832, &host);
        if (adapter == nullptr) std::abort();
        return adapter->effect();
    }();
    return effect;
}

std::vector<uint8_t> chunkOf(AEffect* e)
{
    void* data = nullptr;
    const VstIntPtr size = e->dispatcher(e, effGetChunk, 0, 0, &data, 0.f);
    if (size <= 0 || data == nullptr) std::abort(); // the plug-in always has a state to give
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

bool setChunk(AEffect* e, const void* data, size_t size)
{
    return e->dispatcher(e, effSetChunk, 0, static_cast<VstIntPtr>(size), const_cast<void*>(data), 0.f) == 1;
}

} // namespace

// The module's set-up and clean-up, which the module itself provides: nothing
// to set up here.
extern "C" bool InitDll() { return true; }
extern "C" bool ExitDll() { return true; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AEffect* e = instance();
    const std::vector<uint8_t> before = chunkOf(e);
    if (!setChunk(e, size > 0 ? data : nullptr, size)) {
        if (chunkOf(e) != before) std::abort(); // a refused chunk changed the state
        return 0;
    }
    const std::vector<uint8_t> after = chunkOf(e);
    if (!setChunk(e, after.data(), after.size())) std::abort();
    if (chunkOf(e) != after) std::abort();
    return 0;
}

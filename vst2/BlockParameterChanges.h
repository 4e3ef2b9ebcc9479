#pragma once
// The parameter changes the adapter hands the processor with each block: at
// most one point per parameter, all storage fixed when the instance is made,
// so filling and clearing on the audio thread never allocates.

#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <vector>

namespace Larkvane::Vst2 {

class BlockParameterChanges : public Steinberg::Vst::IParameterChanges {
public:
    explicit BlockParameterChanges(Steinberg::int32 capacity);
    virtual ~BlockParameterChanges() = default;

    // Empties the list for the next block; storage stays.
    void clear() { count = 0; }
    // One value for id at sampleOffset; false when the list is full.
    bool add(Steinberg::Vst::ParamID id, Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value);

    Steinberg::int32 PLUGIN_API getParameterCount() override { return count; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    // The processor may not add changes of its own here.
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID&,
                                                                  Steinberg::int32& index) override
    {
        index = -1;
        return nullptr;
    }

    // Lives inside the adapter: counting does not free it.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    class Queue : public Steinberg::Vst::IParamValueQueue {
    public:
        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override { return 1; }
        Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                               Steinberg::Vst::ParamValue& value) override;
        Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32, Steinberg::Vst::ParamValue,
                                               Steinberg::int32& index) override
        {
            index = -1;
            return Steinberg::kResultFalse;
        }
        Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        Steinberg::Vst::ParamID id = 0;
        Steinberg::int32 offset = 0;
        Steinberg::Vst::ParamValue value = 0.0;
    };

    std::vector<Queue> queues;
    Steinberg::int32 count = 0;
};

} // namespace Larkvane::Vst2

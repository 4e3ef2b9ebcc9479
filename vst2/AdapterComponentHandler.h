#pragma once
// The controller's component handler inside a VST2 instance: edits made in
// the editor go on to the adapter, which tells the host and the processor.

#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace Larkvane::Vst2 {

class Vst2Adapter;

class AdapterComponentHandler : public Steinberg::Vst::IComponentHandler {
public:
    explicit AdapterComponentHandler(Vst2Adapter& owner) : adapter(owner) {}
    virtual ~AdapterComponentHandler() = default;

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;

    // Owned by the adapter, which outlives the controller's use of it.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    Vst2Adapter& adapter;
};

} // namespace Larkvane::Vst2

#pragma once
// The frame the editor sees inside a VST2 host: resize requests go to the
// host as audioMasterSizeWindow, and it hands out the adapter's run loop.

#include "pluginterfaces/gui/iplugview.h"

namespace Larkvane::Vst2 {

class Vst2Adapter;

class AdapterPlugFrame : public Steinberg::IPlugFrame {
public:
    explicit AdapterPlugFrame(Vst2Adapter& owner) : adapter(owner) {}
    virtual ~AdapterPlugFrame() = default;

    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view,
                                             Steinberg::ViewRect* newSize) override;

    // Answers IPlugFrame and the run loop (Linux editors ask the frame for it).
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    Vst2Adapter& adapter;
};

} // namespace Larkvane::Vst2

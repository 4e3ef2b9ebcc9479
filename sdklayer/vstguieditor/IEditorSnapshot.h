#pragma once
// A picture of an editor without a window: what `kvx7-editor --png` asks of
// the view the plug-in hands out. The view renders itself on the view
// layer's headless platform at the given zoom and writes a PNG file; a view
// that is attached to a host window refuses.

#include "pluginterfaces/base/funknown.h"

namespace Larkvane {

class IEditorSnapshot : public Steinberg::FUnknown {
public:
    // zoomPercent 75 to 200, or 0 for the editor's own size. kResultOk when
    // the file was written.
    virtual Steinberg::tresult PLUGIN_API writePng(const char* path, Steinberg::int32 zoomPercent) = 0;
    static const Steinberg::FUID iid;
};

DECLARE_CLASS_IID(IEditorSnapshot, 0x5B1E7C42, 0x9D3A4F18, 0xA6E2C0B7, 0x41D9F36A)
// Defined here so that the plug-in and the tools that ask for it each have it.
inline const Steinberg::FUID IEditorSnapshot::iid(IEditorSnapshot_iid);

} // namespace Larkvane

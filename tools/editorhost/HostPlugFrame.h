#pragma once
// The host's IPlugFrame for an embedded editor: hands out its run loop
// through queryInterface (as Linux hosts do), and either accepts a resize
// request (resizes the parent window, then tells the view through onSize,
// from inside resizeView as some hosts do) or refuses it.

#include "tools/editorhost/HostWindow.h"

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"

#include <vector>

namespace Larkvane {

class HostPlugFrame final : public Steinberg::IPlugFrame {
public:
    // runLoop may be null for a host without one; window may be null.
    HostPlugFrame(Steinberg::Linux::IRunLoop* runLoop, HostWindow* window, bool acceptResize);
    virtual ~HostPlugFrame();

    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view,
                                             Steinberg::ViewRect* newSize) override;

    void setAcceptResize(bool accept) { accepting = accept; }
    // Every resizeView request, in order.
    const std::vector<Steinberg::ViewRect>& requests() const { return requested; }

    DECLARE_FUNKNOWN_METHODS

private:
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> loop;
    HostWindow* window;
    bool accepting;
    std::vector<Steinberg::ViewRect> requested;
};

} // namespace Larkvane

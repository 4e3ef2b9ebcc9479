#pragma once
#include "pluginterfaces/gui/iplugview.h"

namespace Larkvane {
class DialbenchController;

// The editor factory the module registers: a new DialbenchEditor of
// 1200 x 940 (scaled by the remembered view size) for the controller.
Steinberg::IPlugView* createDialbenchEditor(DialbenchController& controller);
} // namespace Larkvane

#pragma once
// The two class IDs that name the plug-in's processor and controller.
// Everything that needs the 16-byte form takes it from these constants
// (toTUID), so there is exactly one definition of each ID.

#include "pluginterfaces/base/funknown.h"

namespace Larkvane {

// Audio processor (DialbenchProcessor).
extern const Steinberg::FUID ProcessorUID;
// Edit controller (DialbenchController).
extern const Steinberg::FUID ControllerUID;

} // namespace Larkvane

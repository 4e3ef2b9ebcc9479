/*
 * Defines the processor and controller class IDs that the header declares.
 */
#include "core/state/ClassIds.h"

namespace Larkvane {

const Steinberg::FUID ProcessorUID(0x80C7A932, 0xE31447B6, 0x9A651B2D, 0xC47F083E);
const Steinberg::FUID ControllerUID(0x29B871D4, 0x6AF34092, 0xBFC62785, 0xA381E05D);

} // namespace Larkvane

#pragma once
// The SDK's component base reads a "TextMessage"'s attributes without
// checking that there are any. Processor and controller pass a message to
// their base only when this guard lets it through.
#include "pluginterfaces/vst/ivstmessage.h"

namespace Larkvane {

// True for a message the base must not see: one without an attribute list.
inline bool lacksAttributes(Steinberg::Vst::IMessage* message)
{
    return message != nullptr && message->getAttributes() == nullptr;
}

} // namespace Larkvane

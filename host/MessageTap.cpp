#include "host/MessageTap.h"

#include "host/ConnectionLink.h"

#include "base/source/fobject.h"

namespace Larkvane {

using namespace Steinberg;
using Vst::IConnectionPoint;
using Vst::IMessage;

// One side of the tap: the connection point that one plug-in object holds as
// its peer. It hands what it receives to the object on the other side.
class MessageTap::End : public FObject, public IConnectionPoint {
public:
    End(MessageTap& owner, MessageDirection direction) : owner(owner), direction(direction) {}

    void deliverTo(IConnectionPoint* receiver) { target = receiver; }

    // Only the tap wires its ends.
    tresult PLUGIN_API connect(IConnectionPoint*) SMTG_OVERRIDE { return kResultFalse; }
    tresult PLUGIN_API disconnect(IConnectionPoint*) SMTG_OVERRIDE { return kResultFalse; }

    tresult PLUGIN_API notify(IMessage* message) SMTG_OVERRIDE
    {
        if (!target) return kResultFalse;
        // Held for the call: the receiver may disconnect while handling it.
        IPtr<IConnectionPoint> receiver = target;
        const tresult result = receiver->notify(message);
        if (message != nullptr) owner.observe(direction, message, result);
        return result;
    }

    OBJ_METHODS(End, FObject)
    REFCOUNT_METHODS(FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(IConnectionPoint)
    END_DEFINE_INTERFACES(FObject)

private:
    MessageTap& owner;
    const MessageDirection direction;
    IPtr<IConnectionPoint> target;
};

MessageTap::MessageTap()
    : firstEnd(owned(new End(*this, MessageDirection::firstToSecond))),
      secondEnd(owned(new End(*this, MessageDirection::secondToFirst)))
{}

MessageTap::~MessageTap() { disconnect(); }

void MessageTap::observe(MessageDirection direction, IMessage* message, tresult result)
{
    if (observer) observer(direction, message, result);
}

bool MessageTap::connect(FUnknown* first, FUnknown* second)
{
    disconnect();
    if (first == nullptr || second == nullptr) return false;
    FUnknownPtr<IConnectionPoint> a(first);
    FUnknownPtr<IConnectionPoint> b(second);
    if (!a || !b) return false;
    if (!connectPair(a, firstEnd, b, secondEnd)) return false;
    firstEnd->deliverTo(b);
    secondEnd->deliverTo(a);
    firstPoint = a;
    secondPoint = b;
    return true;
}

void MessageTap::disconnect()
{
    if (firstPoint && secondPoint) {
        firstPoint->disconnect(firstEnd);
        secondPoint->disconnect(secondEnd);
    }
    // The ends let go of the objects, so no reference cycle outlives the link.
    firstEnd->deliverTo(nullptr);
    secondEnd->deliverTo(nullptr);
    firstPoint = nullptr;
    secondPoint = nullptr;
}

} // namespace Larkvane

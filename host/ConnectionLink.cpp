/*
 * Wires the connection points of two plug-in objects to each other in both directions and keeps
 * both interface pointers, so the link can be undone later, also from the destructor.
 */
#include "host/ConnectionLink.h"

namespace Larkvane {

using namespace Steinberg;
using Vst::IConnectionPoint;

bool connectPair(IConnectionPoint* first, IConnectionPoint* firstPeer, IConnectionPoint* second,
                 IConnectionPoint* secondPeer)
{
    if (first->connect(firstPeer) != kResultOk) return false;
    if (second->connect(secondPeer) != kResultOk) {
        first->disconnect(firstPeer);
        return false;
    }
    return true;
}

bool ConnectionLink::connect(FUnknown* first, FUnknown* second)
{
    // Any earlier link is dropped first, so a failed call leaves nothing connected and both
    // members null.
    disconnect();
    if (first == nullptr || second == nullptr) return false;
    FUnknownPtr<IConnectionPoint> a(first);
    FUnknownPtr<IConnectionPoint> b(second);
    if (!a || !b) return false;
    if (!connectPair(a, b, b, a)) return false;
    firstPoint = a;
    secondPoint = b;
    return true;
}

void ConnectionLink::disconnect()
{
    if (firstPoint && secondPoint) {
        firstPoint->disconnect(secondPoint);
        secondPoint->disconnect(firstPoint);
    }
    firstPoint = nullptr;
    secondPoint = nullptr;
}

} // namespace Larkvane

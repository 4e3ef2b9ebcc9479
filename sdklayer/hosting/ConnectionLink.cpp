/*
 * Joins two objects through IConnectionPoint in both directions and keeps the pair, so disconnect
 * can undo both links. Every connect first drops any earlier pair, even when it then fails.
 */
#include "sdklayer/hosting/ConnectionLink.h"

namespace Larkvane {

using namespace Steinberg;
using Vst::IConnectionPoint;

bool ConnectionLink::connect(FUnknown* first, FUnknown* second) {
    disconnect();
    if (first == nullptr || second == nullptr)
        return false;
    FUnknownPtr<IConnectionPoint> a(first);
    FUnknownPtr<IConnectionPoint> b(second);
    if (!a || !b)
        return false;
    if (a->connect(b) != kResultOk)
        return false;
    if (b->connect(a) != kResultOk) {
        // The reverse link failed, so the first link is undone and no half-connected pair is kept.
        a->disconnect(b);
        return false;
    }
    firstPoint = a;
    secondPoint = b;
    return true;
}

void ConnectionLink::disconnect() {
    if (firstPoint && secondPoint) {
        firstPoint->disconnect(secondPoint);
        secondPoint->disconnect(firstPoint);
    }
    firstPoint = nullptr;
    secondPoint = nullptr;
}

} // namespace Larkvane

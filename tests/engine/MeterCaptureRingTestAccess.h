#pragma once
// Starts a ring's counters anywhere, for the tests of their wrap-around.
#include "engine/MeterCaptureRing.h"

namespace Larkvane {

class MeterCaptureRingTestAccess {
public:
    static void startCountersAt(MeterCaptureRing& ring, uint32_t count)
    {
        ring.writeCount.store(count);
        ring.readCount.store(count);
        ring.gapAt.store(count);
    }
};

} // namespace Larkvane

#pragma once
#include "engine/dsp/math/Flush.h"

namespace Larkvane {

struct BiquadCoefficients {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    double a1 = 0.0, a2 = 0.0;
};

// One second-order section, transposed direct form II. A new section is the
// identity.
struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    double a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    void setCoefficients(const BiquadCoefficients& c)
    {
        b0 = c.b0;
        b1 = c.b1;
        b2 = c.b2;
        a1 = c.a1;
        a2 = c.a2;
    }

    void clearState()
    {
        s1 = 0.0;
        s2 = 0.0;
    }

    double process(double x)
    {
        const double y = b0 * x + s1;
        const double n1 = b1 * x - a1 * y + s2;
        const double n2 = b2 * x - a2 * y;
        // Both states are flushed together: zeroing one while the other is
        // still alive re-excites a low, lightly damped section and keeps it
        // ringing at about 1e-22 for ever.
        const bool tiny = n1 < kFlushLevel && n1 > -kFlushLevel && n2 < kFlushLevel && n2 > -kFlushLevel;
        s1 = tiny ? 0.0 : n1;
        s2 = tiny ? 0.0 : n2;
        return y;
    }
};

} // namespace Larkvane

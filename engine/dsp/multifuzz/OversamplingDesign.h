#pragma once
#include <cstdint>

namespace Larkvane {

struct OversamplingFir;

// Fill the interpolation and decimation taps of a record of the matching
// factor with a Kaiser-windowed sinc whose cutoff is cutoff / factor of the
// oversampled Nyquist frequency (0.5 puts it at a quarter of the base rate).
// A record of another factor, or a cutoff that is not finite and positive,
// is left unchanged.
void designOversamplingFir2x(OversamplingFir& fir, float cutoff);
void designOversamplingFir4x(OversamplingFir& fir, float cutoff);
void designOversamplingFir8x(OversamplingFir& fir, float cutoff);

// out[k] = sin(theta) / theta with theta = (k - n / 2) * omega (1 at theta 0).
void generateSincTable(double omega, float* out, int32_t n);
// Multiplies n taps in place by a Kaiser window of the given beta.
void kaiserWindow(float* taps, int32_t n, double beta, double positionStep);
// Modified Bessel function of the first kind, order 0.
double besselI0(double x);

} // namespace Larkvane

#include "engine/dsp/fuzz/FuzzTransferTable.h"

namespace Larkvane {

namespace {

// Points the curve passes through, with its slope there (output units per
// input unit). The steepest point, -0.835, has no curvature.
struct CurvePoint {
    double input;
    double value;
    double slope;
};

constexpr int kCurvePointCount = 15;
constexpr int kSteepestPoint = 6;
constexpr CurvePoint kCurvePoints[kCurvePointCount] = {
    {-5.0, 142.1541, -16.0},
    {-4.0, 125.3978, -17.6},
    {-3.571981, 117.70440740740739, -18.4}, // bias: the stages rest here
    {-3.0, 106.8726, -19.5},
    {-2.0, 86.1474, -22.1},
    {-1.0, 62.3823, -25.6},
    {-0.835, 58.113, -26.0},
    {-0.5, 49.7876, -22.3},
    {0.0, 42.0922, -9.7},
    {0.5, 38.6023, -5.1},
    {1.0, 36.5527, -3.3},
    {2.0, 34.0384, -1.9},
    {3.0, 32.4271, -1.35},
    {4.0, 31.2443, -1.04},
    {5.0, 30.3112, -0.84},
};

// Curvature at point i: derivative of the parabola through the slopes of
// point i and its neighbours (one-sided at the ends).
constexpr double curvatureAt(int i)
{
    if (i == kSteepestPoint) return 0.0;
    const int a = i == 0 ? 0 : (i == kCurvePointCount - 1 ? i - 2 : i - 1);
    const double x0 = kCurvePoints[a].input, x1 = kCurvePoints[a + 1].input, x2 = kCurvePoints[a + 2].input;
    const double m0 = kCurvePoints[a].slope, m1 = kCurvePoints[a + 1].slope, m2 = kCurvePoints[a + 2].slope;
    const double x = kCurvePoints[i].input;
    return m0 * ((x - x1) + (x - x2)) / ((x0 - x1) * (x0 - x2)) +
           m1 * ((x - x0) + (x - x2)) / ((x1 - x0) * (x1 - x2)) +
           m2 * ((x - x0) + (x - x1)) / ((x2 - x0) * (x2 - x1));
}

// Quintic Hermite between neighbouring points: value, slope and curvature
// match at every point, so the curve is twice continuously differentiable.
constexpr double curveAt(double x)
{
    int i = 0;
    while (i < kCurvePointCount - 2 && x > kCurvePoints[i + 1].input) ++i;
    const CurvePoint& p0 = kCurvePoints[i];
    const CurvePoint& p1 = kCurvePoints[i + 1];
    const double h = p1.input - p0.input;
    const double t = (x - p0.input) / h;
    const double t2 = t * t, t3 = t2 * t, t4 = t3 * t, t5 = t4 * t;
    const double h00 = 1.0 - 10.0 * t3 + 15.0 * t4 - 6.0 * t5;
    const double h10 = t - 6.0 * t3 + 8.0 * t4 - 3.0 * t5;
    const double h20 = 0.5 * t2 - 1.5 * t3 + 1.5 * t4 - 0.5 * t5;
    const double h01 = 10.0 * t3 - 15.0 * t4 + 6.0 * t5;
    const double h11 = -4.0 * t3 + 7.0 * t4 - 3.0 * t5;
    const double h21 = 0.5 * t3 - t4 + 0.5 * t5;
    return p0.value * h00 + p0.slope * h * h10 + curvatureAt(i) * h * h * h20 + p1.value * h01 +
           p1.slope * h * h11 + curvatureAt(i + 1) * h * h * h21;
}

constexpr FuzzTransferTable buildFuzzTransferTable()
{
    FuzzTransferTable table{
        kFuzzTransferMinimumInput, 5.0f, kFuzzTransferPointsPerUnit, kFuzzTransferPointCount, {}};
    for (int32_t k = 0; k < kFuzzTransferPointCount; ++k)
        table.values[k] = static_cast<float>(curveAt(-5.0 + k / 200.0));
    return table;
}

} // namespace

constexpr FuzzTransferTable kFuzzTransferTable = buildFuzzTransferTable();

namespace {

constexpr FuzzTransferWideValues widen(const FuzzTransferTable& table)
{
    FuzzTransferWideValues wide{};
    for (int32_t k = 0; k < kFuzzTransferPointCount; ++k)
        wide.values[k] = static_cast<double>(table.values[k]);
    return wide;
}

} // namespace

constexpr FuzzTransferWideValues kFuzzTransferWide = widen(kFuzzTransferTable);

} // namespace Larkvane

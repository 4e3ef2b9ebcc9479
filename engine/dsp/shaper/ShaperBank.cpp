/*
 * Implements the per-sample path of the shaper bank and the setup that the paired and block paths
 * read. prepare clamps the rate, derives every one-pole coefficient and the per-type tone
 * coefficients, resets the cached drive terms and clears both channels. shapeSample copies one
 * channel's state out of the lane arrays, runs shapeChannel on the copy and writes it back.
 * shapeChannel limits the input, follows the envelope and applies the type's curve and output
 * gain, then the tone low-pass and the DC blocker. updateDriveTerms caches the drive-only terms
 * with the very expressions the curves use, so every path gets the same bits.
 */
#include "engine/dsp/shaper/ShaperBank.h"

#include <array>
#include <cmath>
#include <cstdint>
#include "core/model/SampleRateRange.h"
#include "engine/dsp/math/Flush.h"
#include "core/model/MathConstants.h"

namespace Larkvane {

namespace {

// Tone low-pass corner of a type in Hz; 0 means no tone filter (the types
// from Hard Clip on, and those outside the bank).
constexpr double toneCornerHz(int32_t type)
{
    using namespace DistortionType;
    switch (type) {
    case ValveWarm: return 9000;
    case ValvePushPull: return 13000;
    case ValveStarved: return 5500;
    case GermaniumWarm: return 7000;
    case GermaniumBroken: return 5000;
    case SiliconFuzz: return 12000;
    case DiodeClip: return 14000;
    case LedClip: return 17000;
    case JfetDrive: return 11000;
    case MosfetDrive: return 14000;
    case TapeSaturation: return 9000;
    case TransformerIron: return 8000;
    case ConsoleDrive: return 17000;
    default: return 0;
    }
}

// Checked at compile time: a type has a positive corner exactly where shaperHasTone holds, so a
// mismatch between the two tables fails the build.
constexpr bool tonesMatchTheFilteredTypes()
{
    for (int32_t t = 0; t < kDistortionTypeCount; ++t)
        if ((toneCornerHz(t) > 0.0) != shaperHasTone(t)) return false;
    return true;
}
static_assert(tonesMatchTheFilteredTypes(),
              "a tone corner for every type with a tone filter, and only for those");

// Built at compile time from toneCornerHz and indexed by type, with 0 where a type has no tone
// filter.
constexpr auto kToneCutoffHz = [] {
    std::array<double, kDistortionTypeCount> corners{};
    for (int32_t t = 0; t < kDistortionTypeCount; ++t) corners[t] = toneCornerHz(t);
    return corners;
}();

// Clamp that also maps NaN to 0.
inline double limit(double v, double lo, double hi)
{
    // v == v is false only for NaN.
    if (!(v == v)) return 0.0;
    return v < lo ? lo : (v > hi ? hi : v);
}

// Pole of a one-pole low-pass, exp(-2 pi f / fs), with the corner capped at 0.45 fs. At 48000 Hz a
// 12 Hz corner gives exp(-0.0015708), about 0.99843.
double onePolePole(double fs, double cornerHz)
{
    const double f = std::fmin(0.45 * fs, cornerHz);
    return std::exp(-2.0 * kPi * f / fs);
}

// Pole whose step response covers 1 - 1/e of the way in the given time. At 48000 Hz, 1.5 ms is 72
// samples, so the pole is exp(-1/72), about 0.9862.
double timePole(double fs, double seconds) { return std::exp(-1.0 / (fs * seconds)); }

// F of Germanium Broken: asymmetric dead-zone saturator.
inline double brokenHalf(double z, double u)
{
    // m is the magnitude past the dead zone u, so inputs within plus or minus u give 0. The
    // positive half saturates toward 0.85, and the negative half toward -0.52 with a steeper
    // slope.
    const double m = std::fmax(std::fabs(z) - u, 0.0);
    return z >= 0.0 ? 0.85 * std::tanh(2.0 * m) : -0.52 * std::tanh(3.0 * m);
}

} // namespace

double ShaperBank::toneCutoffHz(int32_t type)
{
    // Types outside the table return 0 instead of indexing past it.
    if (type < 0 || type >= kDistortionTypeCount) return 0.0;
    return kToneCutoffHz[type];
}

double ShaperBank::getToneCoefficient(int32_t type) const
{
    if (type < 0 || type >= kDistortionTypeCount) return 0.0;
    return toneCoefficient[type];
}

void ShaperBank::prepare(double fs)
{
    sampleRate = fs > kMinSampleRate ? fs : kMinSampleRate; // NaN fails the test too
    // Catches +infinity, which passes the comparison above.
    if (!std::isfinite(sampleRate)) sampleRate = kMinSampleRate;
    const double rate = sampleRate;
    dcCoefficient = onePolePole(rate, 12.0);
    envelopeAttack = timePole(rate, 0.0015);
    envelopeRelease = timePole(rate, 0.075);
    gateCoefficient = timePole(rate, 0.0004);
    tapeCoefficient = onePolePole(rate, 1800.0);
    ironCoefficient = onePolePole(rate, 120.0);
    screamCoefficient = onePolePole(rate, 3200.0);
    for (int32_t t = 0; t < kDistortionTypeCount; ++t)
        toneCoefficient[t] = kToneCutoffHz[t] > 0.0 ? onePolePole(rate, kToneCutoffHz[t]) : 0.0;
    // The default drive of -1 matches no drive limited to [0, 1], so the first drive seen triggers
    // updateDriveTerms.
    terms = ShaperPairTerms{};
    terms.tapeCoefficient = tapeCoefficient;
    terms.ironCoefficient = ironCoefficient;
    terms.screamCoefficient = screamCoefficient;
    terms.gateCoefficient = gateCoefficient;
    terms.tanhOfValveRest = std::tanh(0.12);
    terms.tanhOfJfetBias = std::tanh(0.25);
    // Channel states formed at the old rate are dropped along with the old coefficients.
    clearChannels();
}

void ShaperBank::updateDriveTerms(double d)
{
    // Each term as the per-sample code computes it, so the values are the same bits.
    terms.drive = d;
    terms.tanhOfValveBias = valveBiasTanh(d);
    terms.slewStep = slewStepOf(d);
    const int n = crushBits(d);
    // At drive 0.5, n is 8: 256 steps of 1/256.
    terms.crushSteps = std::ldexp(1.0, n);
    terms.crushStepSize = std::ldexp(1.0, -n); // exact, so x * 2^-n is x / 2^n
    terms.xorMask = xorMaskOf(d);
}

double ShaperBank::valveBiasTanh(double d) { return std::tanh(0.25 * d + 0.12); }

int32_t ShaperBank::crushBits(double d)
{
    // Rounds 15 - 14 d: 15 bits at drive 0, 8 at drive 0.5 and 1 at drive 1.
    return static_cast<int>(std::round(15.0 - 14.0 * limit(d, 0.0, 1.0)));
}

int32_t ShaperBank::xorMaskOf(double d)
{
    // Truncates 10 d + 3: 3 bits at drive 0, 8 at drive 0.5 (mask 255) and 13 at drive 1.
    const int32_t bits = static_cast<int32_t>(10.0 * limit(d, 0.0, 1.0) + 3.0);
    return (int32_t{1} << bits) - 1;
}

// Slew step per sample: 0.3 at drive 0 and 0.003 at drive 1 at 48000 Hz. The 48000 / fs factor
// keeps the slope per second the same at every rate.
double ShaperBank::slewStepOf(double d) const { return 0.3 * std::pow(0.01, d) * 48000.0 / sampleRate; }

// c must be 0 or 1; shapeSample and channel() see to that before calling.
ShaperChannel ShaperLanes::get(int32_t c) const
{
    ShaperChannel s;
    s.envelope = envelope[c];
    s.previousInput = previousInput[c];
    s.memory = memory[c];
    s.slewOutput = slewOutput[c];
    s.gateGain = gateGain[c];
    s.toneState = toneState[c];
    s.dcInput = dcInput[c];
    s.dcOutput = dcOutput[c];
    s.gateOpen = gateOpen[c] != 0;
    return s;
}

void ShaperLanes::set(int32_t c, const ShaperChannel& s)
{
    envelope[c] = s.envelope;
    previousInput[c] = s.previousInput;
    memory[c] = s.memory;
    slewOutput[c] = s.slewOutput;
    gateGain[c] = s.gateGain;
    toneState[c] = s.toneState;
    dcInput[c] = s.dcInput;
    dcOutput[c] = s.dcOutput;
    // -1 sets every bit, the mask form that the vector paths load as gateOpen.
    gateOpen[c] = s.gateOpen ? -1 : 0;
}

void ShaperBank::clearChannels() { lanes = ShaperLanes{}; }

void ShaperBank::clearChannel(int32_t channel)
{
    // Any other index is ignored.
    if (channel == 0 || channel == 1) lanes.set(channel, ShaperChannel{});
}

// p is the previous limited input, so (x - p) is the edge term of the types that add one. The
// memory types read and update s, which shapeChannel then stores.
double ShaperBank::curve(ShaperChannel& s, int32_t type, double x, double Y, double drive, double inputGain,
                         double e) const
{
    const double d = drive;
    const double g = inputGain;
    const double p = s.previousInput;
    switch (type) {
    case DistortionType::ValveWarm: {
        const double b = 0.25 * d + 0.12;
        // The bias b moves the operating point. Subtracting tanh(b) and then tanh(0.12) makes Y =
        // 0 give exactly 0: u becomes 0.12, and 1.15 * (tanh(0.12) - tanh(0.12)) is 0.
        const double u = 1.4 * (std::tanh(0.8 * Y + b) - std::tanh(b)) + 0.12;
        return 1.15 * (std::tanh(u) - std::tanh(0.12));
    }
    case DistortionType::ValvePushPull:
        return 0.72 * std::tanh(1.2 * (std::tanh(0.9 * Y + 0.24) - std::tanh(0.24 - 0.9 * Y)));
    case DistortionType::ValveStarved: { // sags while the level is low
        // h is compressed as the envelope rises. sag is near 1 once e is well above 0.012 d^2 and
        // 0 when e is 0, so a silent envelope mutes the curve.
        const double h = Y / (1.0 + 0.6 * d * e * g);
        const double sag = e / (0.012 * d * d + e + 0.001);
        return h >= 0.0 ? 0.85 * std::tanh(1.7 * h) * sag : 0.55 * std::tanh(2.4 * h) * sag;
    }
    // The positive side approaches 1 and the negative side -0.72.
    case DistortionType::GermaniumWarm: return Y >= 0.0 ? -std::expm1(-Y) : 0.72 * std::expm1(1.4 * Y);
    case DistortionType::GermaniumBroken: {
        const double v = 0.25 * d * std::fmin(5.0 * e, 1.0);
        const double u = 0.3 * d * d + 0.04;
        // Subtracting brokenHalf(v, u) makes Y = 0 give 0 whatever the envelope-driven offset v
        // is.
        return (brokenHalf(Y + v, u) - brokenHalf(v, u)) * e / (0.025 * d * d + e + 0.001);
    }
    case DistortionType::SiliconFuzz: return 0.82 * std::tanh(2.4 * std::atan(1.5 * Y));
    case DistortionType::DiodeClip: return 0.72 * Y / (std::fabs(Y) + 0.72);
    case DistortionType::LedClip: {
        double a = std::fabs(Y);
        // Linear below 0.72; above it the magnitude is compressed toward 0.94.
        if (a >= 0.72) a = 0.72 + 0.22 * std::tanh((a - 0.72) / 0.22);
        return std::copysign(a, Y);
    }
    case DistortionType::JfetDrive: {
        const double t = std::tanh(Y);
        return 0.9 * (std::tanh(Y + 0.25) - std::tanh(0.25)) + 0.18 * t * t;
    }
    case DistortionType::MosfetDrive:
        return Y >= 0.0 ? 0.88 * std::tanh(Y / 0.88) : 0.43 * std::tanh(Y / 0.43);
    case DistortionType::TapeSaturation: {
        const double t = std::tanh(Y);
        s.memory = flushTiny((s.memory - t) * tapeCoefficient + t);
        return 0.78 * std::tanh((x - p) * 0.28 * d * g + Y + 0.22 * d * s.memory) + 0.22 * std::tanh(0.5 * Y);
    }
    case DistortionType::TransformerIron: {
        const double t = std::tanh(Y);
        s.memory = flushTiny((s.memory - t) * ironCoefficient + t);
        return std::tanh(0.5 * d * s.memory + Y) - 0.16 * d * s.memory;
    }
    case DistortionType::ConsoleDrive: {
        const double f = (x - p) * 0.22 * d * g + Y;
        return 0.08 * std::tanh(3.0 * f) + 0.82 * std::atan(1.3 * f);
    }
    case DistortionType::HardClip: return limit(Y, -1.0, 1.0);
    case DistortionType::SoftClip: return Y / std::sqrt(Y * Y + 1.0);
    case DistortionType::CubicDrive: {
        const double c = limit(Y, -1.0, 1.0);
        return 1.5 * c - 0.5 * c * c * c;
    }
    case DistortionType::SineShaper: return std::sin(Y);
    case DistortionType::WaveFold: // triangle of period 4
        // Y = 0 gives 0, Y = 1 gives 1 and Y = 2 gives 0.
        return 1.0 - std::fabs((Y + 1.0) - 4.0 * std::floor((Y + 1.0) / 4.0) - 2.0);
    case DistortionType::WaveWrap: // into [-1, 1)
        // Y = 1.5 gives 1.5 - 2 * floor(1.25), which is -0.5.
        return Y - 2.0 * std::floor((Y + 1.0) / 2.0);
    case DistortionType::Rectifier: {
        const double t = std::tanh(Y);
        return t > 0.0 ? t : 0.0;
    }
    case DistortionType::OctaveFuzz: return 1.35 * std::fabs(std::tanh(Y));
    case DistortionType::CrossoverDrive:
        return std::copysign(std::tanh(std::fmax(std::fabs(Y) - 0.04 - 0.32 * d, 0.0)), Y);
    case DistortionType::BitCrush: { // 15 bits at drive 0 down to 1 bit at drive 1
        const int n = static_cast<int>(std::round(15.0 - 14.0 * limit(d, 0.0, 1.0)));
        const double q = std::ldexp(1.0, n);
        return std::round(limit(Y, -1.0, 1.0) * q) / q;
    }
    case DistortionType::DigitalXor: {
        double a = std::fabs(Y);
        if (!(a < 1.0)) a = 1.0;
        // The magnitude becomes a 15-bit integer and its low bits are flipped, with & 0x7FFF
        // keeping 15 bits. k == 0 returns 0 so silence stays silent. For Y = 0.5 at drive 0, k is
        // 16384, the result is 16384 ^ 7 = 16391, and the output is about 0.50023.
        const int32_t k = static_cast<int32_t>(std::round(a * 32767.0));
        if (k == 0) return 0.0;
        const int32_t bits = static_cast<int32_t>(10.0 * limit(d, 0.0, 1.0) + 3.0); // 3..13
        const int32_t mask = (int32_t{1} << bits) - 1;
        return std::copysign(static_cast<double>((k ^ mask) & 0x7FFF) / 32767.0, Y);
    }
    case DistortionType::ZeroGate: { // with hysteresis on the envelope
        // The gate opens above level and closes below 0.55 level, and holds its state in between.
        // At drive 1, level is 0.071 and the gate closes below 0.03905.
        const double level = 0.07 * d * d + 0.001;
        if (e > level)
            s.gateOpen = true;
        else if (e < 0.55 * level)
            s.gateOpen = false;
        const double target = s.gateOpen ? 1.0 : 0.0;
        s.gateGain = flushTiny((s.gateGain - target) * gateCoefficient + target);
        return std::tanh(1.8 * Y) * s.gateGain;
    }
    case DistortionType::SlewDrive: { // the step limit keeps the slew rate per second
        // The same expression as slewStepOf, so the cached term has the same bits.
        const double n = 0.3 * std::pow(0.01, d) * 48000.0 / sampleRate;
        const double delta = std::tanh(Y) - s.slewOutput;
        const double step = delta > n ? n : (delta < -n ? -n : delta);
        s.slewOutput = flushTiny(s.slewOutput + step);
        return s.slewOutput;
    }
    case DistortionType::FeedbackScream: {
        // The previous memory, scaled by drive, is subtracted before the tanh; the memory then
        // low-passes the output. That feedback loop is why the result depends on the last frame.
        const double out = std::tanh((x - p) * 0.4 * d * g + Y - 0.88 * d * s.memory);
        s.memory = flushTiny((s.memory - out) * screamCoefficient + out);
        return out;
    }
    // Types outside the bank pass the limited input x through unchanged.
    default: return x;
    }
}

double ShaperBank::shapeSample(int32_t channel, int32_t type, double x, double drive, double inputGain,
                               double outputGain)
{
    if (channel != 0 && channel != 1) return 0.0;
    // The curve and filters work on a copy of the channel's state, and set writes the whole copy
    // back.
    ShaperChannel s = lanes.get(channel);
    const double out = shapeChannel(s, type, x, drive, inputGain, outputGain);
    lanes.set(channel, s);
    return out;
}

double ShaperBank::shapeChannel(ShaperChannel& s, int32_t type, double x, double drive, double inputGain,
                                double outputGain) const
{
    // Non-finite input becomes 0, which can then trigger the silence reset below.
    x = std::isfinite(x) ? limit(x, -8.0, 8.0) : 0.0;
    if (!std::isfinite(drive)) drive = 0.0;
    drive = limit(drive, 0.0, 1.0);

    // A channel whose every value has died away resets itself on exact silence.
    if (x == 0.0 && s.envelope < kFlushLevel && std::fabs(s.previousInput) < kFlushLevel &&
        std::fabs(s.memory) < kFlushLevel && std::fabs(s.slewOutput) < kFlushLevel &&
        std::fabs(s.toneState) < kFlushLevel && std::fabs(s.dcInput) < kFlushLevel &&
        std::fabs(s.dcOutput) < kFlushLevel) {
        s.clear();
        return 0.0;
    }

    const double magnitude = std::fabs(x);
    // The attack pole applies while the magnitude rises, the release pole while it falls.
    const double pole = magnitude > s.envelope ? envelopeAttack : envelopeRelease;
    s.envelope = flushTiny((s.envelope - magnitude) * pole + magnitude);

    // The gained input is limited to plus or minus 64 before it reaches the curves.
    const double gained = limit(x * inputGain, -64.0, 64.0);
    double y = curve(s, type, x, gained, drive, inputGain, s.envelope);
    y *= outputGain;
    // The limited input is stored, not the gained one, for the next edge term.
    s.previousInput = x;

    // Types without a tone filter have coefficient 0, so the state becomes y itself, flushed.
    s.toneState = flushTiny((s.toneState - y) * getToneCoefficient(type) + y);

    // DC blocker, out = R * previous out + in - previous in, with R the 12 Hz pole.
    const double out = dcCoefficient * s.dcOutput + (s.toneState - s.dcInput);
    s.dcInput = s.toneState;
    s.dcOutput = flushTiny(out);

    // A non-finite value anywhere in the channel resets it instead of lingering.
    if (!std::isfinite(out) || !std::isfinite(s.memory) || !std::isfinite(s.slewOutput) ||
        !std::isfinite(s.gateGain)) {
        s.clear();
        return 0.0;
    }
    return out;
}

} // namespace Larkvane

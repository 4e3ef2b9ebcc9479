/*
 * Keeps each distortion type's display name, family and description in a table indexed by the type
 * number, with a lookup that clamps bad indices into the table. The rows follow the enumeration
 * order, and the names are the exact spellings that the factory preset settings compare against
 * when they look up a type by name.
 */
#include "core/model/DistortionTypeTable.h"

namespace Larkvane {

// Row t describes type t, so a row moved out of order would pair names and descriptions with the
// wrong circuits and break name lookups for presets.
constexpr DistortionTypeInfo DistortionTypeTable[kDistortionTypeCount] = {
    {"OFF", "Off", "Dry band"},
    {"Disto Fuzz", "Original", "Original Crankwell fuzz"},
    {"Rage Clip", "Original", "Original Crankwell clipper"},
    {"OverDrive", "Original", "Original Crankwell overdrive"},
    {"Bit Reducer", "Original", "Original sample-rate reduction"},
    {"Multi Fuzz", "Original", "Original four-way fuzz"},
    {"Valve Warm", "Valve", "Biased soft saturation, rounded even harmonics"},
    {"Valve Push-Pull", "Valve", "Balanced two-stage power saturation"},
    {"Valve Starved", "Valve", "Envelope sag and low-voltage breakup"},
    {"Germanium Warm", "Transistor", "Soft asymmetric transistor saturation"},
    {"Germanium Broken", "Transistor", "Gated, biased and spluttering fuzz"},
    {"Silicon Fuzz", "Transistor", "Bright, hard transistor fuzz"},
    {"Diode Clip", "Diode", "Smooth antiparallel diode knee"},
    {"LED Clip", "Diode", "Wide headroom followed by a firm knee"},
    {"JFET Drive", "Transistor", "Rounded square-law asymmetry"},
    {"MOSFET Drive", "Transistor", "Unequal positive and negative clipping knees"},
    {"Tape Saturation", "Magnetic", "Soft magnetic memory and transient compression"},
    {"Transformer Iron", "Magnetic", "Low-frequency magnetic memory and saturation"},
    {"Console Drive", "Analog", "Dense console-style saturation with edge emphasis"},
    {"Hard Clip", "Shaper", "Flat symmetrical clipping"},
    {"Soft Clip", "Shaper", "Smooth symmetrical soft limiting"},
    {"Cubic Drive", "Shaper", "Third-order polynomial saturation"},
    {"Sine Shaper", "Shaper", "Rounded periodic folding"},
    {"Wave Fold", "Shaper", "Repeated triangular folding"},
    {"Wave Wrap", "Shaper", "Discontinuous saw-like wrapping"},
    {"Rectifier", "Shaper", "Half-wave rectification"},
    {"Octave Fuzz", "Shaper", "Full-wave rectification and octave-up fuzz"},
    {"Crossover Drive", "Shaper", "Dead-zone crossover distortion"},
    {"Bit Crush", "Digital", "Amplitude quantisation from 16 down to 2 bits"},
    {"Digital XOR", "Digital", "Signed-magnitude bit scrambling"},
    {"Zero Gate", "Digital", "Envelope-gated saturated chopping"},
    {"Slew Drive", "Dynamic", "Sample-rate compensated slew limiting"},
    {"Feedback Scream", "Dynamic", "Bounded nonlinear feedback and edge emphasis"},
};
// A type added to the enumeration without its row above stops the build.
static_assert(DistortionTypeTable[DistortionType::LastShaper].name != nullptr, "every type needs its row");

const DistortionTypeInfo& distortionTypeInfo(int32_t type)
{
    // Clamping means no index reads outside the table: -3 gives the Off row and 40 gives the
    // FeedbackScream row.
    if (type < 0) type = 0;
    if (type > DistortionType::LastShaper) type = DistortionType::LastShaper;
    // The returned reference points into static storage, so it stays valid for the program's
    // lifetime.
    return DistortionTypeTable[type];
}

} // namespace Larkvane

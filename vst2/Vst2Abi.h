#pragma once
// The VST 2.4 binary interface as Debian's fst-dev header spells it, plus the
// few values that header leaves unnamed (it marks them unknown). The values
// below are the ones VST2 hosts send and expect.

#include "pluginterfaces/fst/aeffectx.h"

namespace Larkvane::Vst2 {

// Dispatcher opcodes the header does not name.
constexpr int kEffGetTailSize = 52;

// Host opcodes the header does not name.
constexpr int kAudioMasterIOChanged = 13;
constexpr int kAudioMasterUpdateDisplay = 42;

// Pin property flags (VstPinProperties::flags).
constexpr int kPinIsActive = 1 << 0;
constexpr int kPinIsStereo = 1 << 1;
constexpr int kPinUseSpeaker = 1 << 2;

// Buffer sizes hosts hand the plug-in, terminator included. Parameter names
// and display texts get the 24 bytes hosts provide in practice rather than
// the nominal 8, which would cut every name of this plug-in to nonsense;
// labels (units) keep the nominal 8.
constexpr int kParamLabelCapacity = 8;
constexpr int kParamNameCapacity = 24;
constexpr int kParamDisplayCapacity = 24;
constexpr int kProgramNameCapacity = 24;
constexpr int kEffectNameCapacity = 32;
constexpr int kVendorCapacity = 64;
constexpr int kProductCapacity = 64;
constexpr int kPinLabelCapacity = 64;
constexpr int kPinShortLabelCapacity = 8;

// The plug-in's VST2 unique ID: 'KVX2', first character most significant.
constexpr VstInt32 kUniqueId = 0x4B565832;

} // namespace Larkvane::Vst2

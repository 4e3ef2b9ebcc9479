#pragma once
// The VST 2.4 binary interface as Debian's fst-dev header spells it, plus the
// few values that header leaves unnamed (it marks them unknown). The values
// below are the ones VST2 hosts send and expect.

#include "pluginterfaces/fst/aeffectx.h"

namespace Larkvane::Vst2 {

// Dispatcher opcodes the header does not name.
constexpr int kEffSetBypass = 44;
constexpr int kEffGetTailSize = 52;
constexpr int kEffGetParameterProperties = 56;

// Host opcodes the header does not name.
constexpr int kAudioMasterIOChanged = 13;
constexpr int kAudioMasterUpdateDisplay = 42;

// Pin property flags (VstPinProperties::flags).
constexpr int kPinIsActive = 1 << 0;
constexpr int kPinIsStereo = 1 << 1;
constexpr int kPinUseSpeaker = 1 << 2;

// Buffer sizes hosts hand the plug-in, terminator included. The nominal 8
// bytes of the ABI would cut every name of this plug-in to nonsense, and no
// current host keeps to them: Ardour and Qtractor pass 64 bytes for names,
// and the VST3 SDK's own wrapper writes names of up to 32. Names therefore
// get 32 bytes, which every parameter name (at most 31 bytes, the size of
// the parameter table's name storage; the longest, "Band 1 Distortion
// output", is 24) fits whole; display texts get the 24 bytes hosts provide
// in practice; labels (units) keep the nominal 8. The properties record has
// its own fixed fields: a 64-byte label, which takes the full name, and an
// 8-byte short label.
constexpr int kParamLabelCapacity = 8;
constexpr int kParamNameCapacity = 32;
constexpr int kParamDisplayCapacity = 24;
constexpr int kParamPropertiesLabelCapacity = 64;
constexpr int kParamPropertiesShortLabelCapacity = 8;
constexpr int kParamCategoryLabelCapacity = 24;
constexpr int kProgramNameCapacity = 24;
constexpr int kEffectNameCapacity = 32;
constexpr int kVendorCapacity = 64;
constexpr int kProductCapacity = 64;
constexpr int kPinLabelCapacity = 64;
constexpr int kPinShortLabelCapacity = 8;

// What effGetParameterProperties fills in: VST 2.4's parameter properties
// record, which the header does not declare.
struct ParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[kParamPropertiesLabelCapacity];
    VstInt32 flags;
    VstInt32 minInteger;
    VstInt32 maxInteger;
    VstInt32 stepInteger;
    VstInt32 largeStepInteger;
    char shortLabel[kParamPropertiesShortLabelCapacity];
    short displayIndex;
    short category; // 0: none, else group index + 1
    short numParametersInCategory;
    short reserved;
    char categoryLabel[kParamCategoryLabelCapacity];
    char future[16];
};
static_assert(sizeof(ParameterProperties) == 152, "the record's size in the binary interface");

// ParameterProperties::flags.
constexpr VstInt32 kParameterIsSwitch = 1 << 0;
constexpr VstInt32 kParameterCanRamp = 1 << 6;

// The plug-in's VST2 unique ID: 'KVX2', first character most significant.
constexpr VstInt32 kUniqueId = 0x4B565832;

} // namespace Larkvane::Vst2

#pragma once
#include <cstdint>
#include <type_traits>

namespace Larkvane {

// The distortion types by name, in the order of DistortionTypeTable. The
// names convert to the int32_t index that the type parameter decodes to and
// that the signal chain's templates take. Types before FirstShaper have a
// circuit model of their own; from FirstShaper to LastShaper, the end of the
// table, every type is one curve of the waveshaper bank.
//
// A new shaper type goes after the last one: its enumerator (and LastShaper),
// its case in withShaperType, its row in DistortionTypeTable.cpp, its curve
// in ShaperBank::curve (the reference) and curvePair (ShaperBankPair.h), its
// AVX2 frames form (ShaperBankFramesAvx2.cpp); static_asserts or the linker
// stop the build where one is missing. The count changes how saved types
// decode (see kDistortionTypeCount).
namespace DistortionType {
enum Index : int32_t {
    Off,
    DistoFuzz,
    RageClip,
    OverDrive,
    BitReducer,
    MultiFuzz,
    ValveWarm,
    ValvePushPull,
    ValveStarved,
    GermaniumWarm,
    GermaniumBroken,
    SiliconFuzz,
    DiodeClip,
    LedClip,
    JfetDrive,
    MosfetDrive,
    TapeSaturation,
    TransformerIron,
    ConsoleDrive,
    HardClip,
    SoftClip,
    CubicDrive,
    SineShaper,
    WaveFold,
    WaveWrap,
    Rectifier,
    OctaveFuzz,
    CrossoverDrive,
    BitCrush,
    DigitalXor,
    ZeroGate,
    SlewDrive,
    FeedbackScream,

    FirstShaper = ValveWarm,
    LastShaper = FeedbackScream,
};
} // namespace DistortionType

// The number of types, 0..LastShaper. The stored normalised type v decodes
// to round(LastShaper * v) (distortionTypeFromValue), so a saved state keeps
// its types only while the count stays: adding or removing a type changes
// how every saved type decodes, and needs a new state version whose loader
// remaps the old values.
constexpr int32_t kDistortionTypeCount = DistortionType::LastShaper + 1;

constexpr bool isShaperType(int32_t type)
{
    return type >= DistortionType::FirstShaper && type <= DistortionType::LastShaper;
}

// A type as a compile-time value: withShaperType hands its callback one of
// these, whose value a template takes as its Type.
template <int32_t T>
using ShaperTypeConstant = std::integral_constant<int32_t, T>;

// The one dispatch from a run-time type to the shaper bank's templates:
// form(ShaperTypeConstant<T>{}) for the shaper type T == type, and
// form(ShaperTypeConstant<Off>{}) for every type outside the bank; returns
// what form returns. One switch, which compiles to the jump table a switch
// over the type numbers gives, and form is instantiated per type in the
// order of the types.
template <typename Form>
__attribute__((always_inline)) constexpr decltype(auto) withShaperType(int32_t type, Form&& form)
{
    using namespace DistortionType;
    switch (type) {
    case ValveWarm: return form(ShaperTypeConstant<ValveWarm>{});
    case ValvePushPull: return form(ShaperTypeConstant<ValvePushPull>{});
    case ValveStarved: return form(ShaperTypeConstant<ValveStarved>{});
    case GermaniumWarm: return form(ShaperTypeConstant<GermaniumWarm>{});
    case GermaniumBroken: return form(ShaperTypeConstant<GermaniumBroken>{});
    case SiliconFuzz: return form(ShaperTypeConstant<SiliconFuzz>{});
    case DiodeClip: return form(ShaperTypeConstant<DiodeClip>{});
    case LedClip: return form(ShaperTypeConstant<LedClip>{});
    case JfetDrive: return form(ShaperTypeConstant<JfetDrive>{});
    case MosfetDrive: return form(ShaperTypeConstant<MosfetDrive>{});
    case TapeSaturation: return form(ShaperTypeConstant<TapeSaturation>{});
    case TransformerIron: return form(ShaperTypeConstant<TransformerIron>{});
    case ConsoleDrive: return form(ShaperTypeConstant<ConsoleDrive>{});
    case HardClip: return form(ShaperTypeConstant<HardClip>{});
    case SoftClip: return form(ShaperTypeConstant<SoftClip>{});
    case CubicDrive: return form(ShaperTypeConstant<CubicDrive>{});
    case SineShaper: return form(ShaperTypeConstant<SineShaper>{});
    case WaveFold: return form(ShaperTypeConstant<WaveFold>{});
    case WaveWrap: return form(ShaperTypeConstant<WaveWrap>{});
    case Rectifier: return form(ShaperTypeConstant<Rectifier>{});
    case OctaveFuzz: return form(ShaperTypeConstant<OctaveFuzz>{});
    case CrossoverDrive: return form(ShaperTypeConstant<CrossoverDrive>{});
    case BitCrush: return form(ShaperTypeConstant<BitCrush>{});
    case DigitalXor: return form(ShaperTypeConstant<DigitalXor>{});
    case ZeroGate: return form(ShaperTypeConstant<ZeroGate>{});
    case SlewDrive: return form(ShaperTypeConstant<SlewDrive>{});
    case FeedbackScream: return form(ShaperTypeConstant<FeedbackScream>{});
    default: return form(ShaperTypeConstant<Off>{});
    }
}

// Every shaper type reaches its own templates, and every other type Off's:
// a type added to the enumeration without its case above stops the build
// here, where it would otherwise play as no effect.
constexpr bool withShaperTypeCoversTheTypes()
{
    for (int32_t t = -1; t <= DistortionType::LastShaper + 1; ++t) {
        const int32_t reached = withShaperType(t, [](auto type) { return static_cast<int32_t>(type.value); });
        if (reached != (isShaperType(t) ? t : int32_t{DistortionType::Off})) return false;
    }
    return true;
}
static_assert(withShaperTypeCoversTheTypes(), "every shaper type needs its case in withShaperType");

} // namespace Larkvane

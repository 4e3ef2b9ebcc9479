#pragma once
// The shaper bank's running state in the paired layout, apart from
// ShaperBank.h so that the AVX2 files read and write it without including
// the SSE2 inline functions of ShaperBankPair.h.
#include <cstdint>

namespace Larkvane {

struct ShaperChannel;

// Both channels' running state, one slot per channel (0 left, 1 right), so
// the paired path loads and stores each value of the two channels at once.
struct ShaperLanes {
    alignas(16) double envelope[2] = {};
    alignas(16) double previousInput[2] = {};
    alignas(16) double memory[2] = {};
    alignas(16) double slewOutput[2] = {};
    alignas(16) double gateGain[2] = {};
    alignas(16) double toneState[2] = {};
    alignas(16) double dcInput[2] = {};
    alignas(16) double dcOutput[2] = {};
    alignas(16) int64_t gateOpen[2] = {}; // all bits set while open

    ShaperChannel get(int32_t c) const;
    void set(int32_t c, const ShaperChannel& s);
};

} // namespace Larkvane

#pragma once
#include <atomic>

#include "core/model/ParameterTable.h"

namespace Larkvane {

// The meters published at the end of every audio block: gain reduction of
// bands 1 to 4 in dB, then input peak and output peak as linear amplitudes.
// Each is one aligned 64-bit atomic, so a reader never sees a torn value.
struct MeterValues {
    static constexpr int kCount = kNumMeters;
    std::atomic<double> values[kCount];

    MeterValues()
    {
        for (auto& value : values) value.store(0.0);
    }
};

static_assert(std::atomic<double>::is_always_lock_free, "meter values must be lock-free");

} // namespace Larkvane

#pragma once
// Hands parameter changes that arrive off the user-interface thread to the
// editor's idle tick. One slot per parameter id: the newest value wins, no
// allocation, no lock; any number of posting threads, one draining thread.

#include "core/model/ParameterTable.h"

#include <atomic>
#include <cstdint>

namespace Larkvane {

class ParameterMailbox {
public:
    static constexpr int32_t kSlots = kNumParameters;

    ParameterMailbox()
    {
        for (auto& v : values) v.store(0.0f, std::memory_order_relaxed);
        for (auto& p : pending) p.store(0, std::memory_order_relaxed);
    }

    // Any thread. Ids outside 0..kSlots-1 are ignored.
    void post(int32_t id, float value)
    {
        if (id < 0 || id >= kSlots) return;
        values[id].store(value, std::memory_order_relaxed);
        pending[id / 64].fetch_or(uint64_t(1) << (id % 64), std::memory_order_release);
    }

    // The draining thread: calls sink(id, value) once for every id posted
    // since the last drain, with its newest value, in id order.
    template <class Sink>
    void drain(Sink&& sink)
    {
        for (int32_t word = 0; word < kWords; ++word) {
            uint64_t bits = pending[word].exchange(0, std::memory_order_acquire);
            while (bits != 0) {
                const int bit = __builtin_ctzll(bits);
                bits &= bits - 1;
                const int32_t id = word * 64 + bit;
                sink(id, values[id].load(std::memory_order_relaxed));
            }
        }
    }

    // Forgets everything posted (the editor closed).
    void clear()
    {
        for (auto& p : pending) p.store(0, std::memory_order_relaxed);
    }

private:
    static constexpr int32_t kWords = (kSlots + 63) / 64;

    std::atomic<float> values[kSlots];
    std::atomic<uint64_t> pending[kWords];
};

} // namespace Larkvane

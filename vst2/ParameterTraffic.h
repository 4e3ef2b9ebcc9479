#pragma once
// Parameter values between a VST2 host, the editor and the processor without
// locks: each value is an atomic shadow, and two sets of dirty bits say which
// values the processor and the controller have yet to be told. setParameter
// may arrive on any thread; the audio thread drains the processor's set at
// the start of each block, the user-interface thread the controller's set.

#include <atomic>
#include <cstdint>

namespace Larkvane::Vst2 {

class ParameterTraffic {
public:
    static constexpr int kCapacity = 128;

    ParameterTraffic();

    // Shadow only, nothing marked (initial values, state loads).
    void reset(int index, double value);
    // From the host: the processor and the controller must learn it.
    void setFromHost(int index, double value);
    // From the editor through the controller: only the processor must learn it.
    void setFromEditor(int index, double value);

    double value(int index) const;

    // Calls f(index, value) for each value changed since the last drain of
    // the same set, lowest index first.
    template <typename F>
    void drainForProcessor(F&& f)
    {
        drain(processorDirty, f);
    }
    template <typename F>
    void drainForController(F&& f)
    {
        drain(controllerDirty, f);
    }

    // Forgets what the processor has not yet been told (a state load replaces it).
    void dropProcessorChanges();

private:
    static constexpr int kWords = kCapacity / 64;
    using Bits = std::atomic<std::uint64_t>[kWords];

    static void mark(Bits& bits, int index);
    template <typename F>
    void drain(Bits& bits, F& f)
    {
        for (int w = 0; w < kWords; ++w) {
            std::uint64_t pending = bits[w].exchange(0, std::memory_order_acquire);
            while (pending != 0) {
                const int bit = __builtin_ctzll(pending);
                pending &= pending - 1;
                const int index = w * 64 + bit;
                f(index, values[index].load(std::memory_order_relaxed));
            }
        }
    }

    std::atomic<double> values[kCapacity];
    Bits processorDirty;
    Bits controllerDirty;

    static_assert(std::atomic<double>::is_always_lock_free, "shadows must be lock-free");
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "dirty bits must be lock-free");
};

} // namespace Larkvane::Vst2

#pragma once
// Hands a restored component state from the set-up thread to the audio
// thread whole, without blocking either: a three-slot exchange where the
// writer always fills a slot the reader does not hold. The audio thread also
// publishes the values it runs with, so a state save never reads the
// engine's own array while a block is running.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/model/ParameterTable.h"

namespace Larkvane {

class StateHandover {
public:
    static constexpr int kValueCount = kNumAutomatable;
    using Values = std::array<double, kValueCount>;

    explicit StateHandover(const Values& initial);

    // Non-audio side: state calls claim the writer role; a call that finds it
    // taken by another thread is refused rather than waiting.
    bool claimWriter() { return !writerBusy.exchange(true, std::memory_order_acquire); }
    void releaseWriter() { writerBusy.store(false, std::memory_order_release); }

    // Writer: offers a complete state; the newest offer replaces an untaken one.
    void post(const Values& values);
    // Writer: the most recently accepted values, whether or not the audio
    // side has taken them yet; otherwise the values it published last.
    void snapshot(Values& out) const;

    // Reader (the audio thread, or the writer while no audio runs): copies a
    // newly posted state into values and publishes it; false when none.
    bool take(Values& values);
    // Reader: one value changed by a parameter point.
    void publish(int id, double value) { published[id].store(value, std::memory_order_relaxed); }

private:
    struct Slot {
        uint64_t generation = 0;
        Values values{};
    };
    static constexpr uint32_t kFresh = 4;
    static constexpr uint32_t kIndexMask = 3;

    Slot slots[3];
    std::atomic<uint32_t> middle{0};
    uint32_t back = 1;             // writer's slot
    uint32_t front = 2;            // reader's slot
    uint64_t postedGeneration = 0; // writer only
    Values lastPosted{};           // writer only
    std::atomic<uint64_t> takenGeneration{0};
    std::atomic<double> published[kValueCount];
    std::atomic<bool> writerBusy{false};

    static_assert(std::atomic<double>::is_always_lock_free, "published values must be lock-free");
    static_assert(std::atomic<uint64_t>::is_always_lock_free, "generation must be lock-free");
};

} // namespace Larkvane

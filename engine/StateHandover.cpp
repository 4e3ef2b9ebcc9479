/*
 * Works as a lock-free triple buffer. The middle index carries a kFresh tag when it holds an
 * untaken post, and each slot's generation tells snapshot whether the newest post has reached the
 * audio side.
 */
#include "engine/StateHandover.h"

namespace Larkvane {

StateHandover::StateHandover(const Values& initial) : lastPosted(initial)
{
    for (int i = 0; i < kValueCount; ++i)
        published[i].store(initial[static_cast<size_t>(i)], std::memory_order_relaxed);
}

void StateHandover::post(const Values& values)
{
    lastPosted = values;
    Slot& slot = slots[back];
    slot.generation = ++postedGeneration;
    slot.values = values;
    // If two posts arrive before a take, the second gets back the first slot still tagged kFresh.
    // The mask drops the tag, and that untaken slot becomes the writer's next slot.
    const uint32_t previous = middle.exchange(back | kFresh, std::memory_order_acq_rel);
    back = previous & kIndexMask;
}

void StateHandover::snapshot(Values& out) const
{
    // A mismatch means the newest post is still untaken, so published still holds older values.
    if (takenGeneration.load(std::memory_order_acquire) != postedGeneration) {
        out = lastPosted;
        return;
    }
    for (int i = 0; i < kValueCount; ++i)
        out[static_cast<size_t>(i)] = published[i].load(std::memory_order_relaxed);
}

bool StateHandover::take(Values& values)
{
    if ((middle.load(std::memory_order_relaxed) & kFresh) == 0) return false;
    const uint32_t previous = middle.exchange(front, std::memory_order_acq_rel);
    front = previous & kIndexMask;
    const Slot& slot = slots[front];
    values = slot.values;
    for (int i = 0; i < kValueCount; ++i)
        published[i].store(slot.values[static_cast<size_t>(i)], std::memory_order_relaxed);
    takenGeneration.store(slot.generation, std::memory_order_release);
    return true;
}

} // namespace Larkvane

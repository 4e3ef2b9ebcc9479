/*
 * Stores and marks the shadow values whose drains are declared in the header. The constructor
 * zeroes every shadow and both dirty sets, and each setter checks the index against kCapacity
 * before touching anything.
 */
#include "vst2/ParameterTraffic.h"

namespace Larkvane::Vst2 {

ParameterTraffic::ParameterTraffic()
{
    for (auto& v : values) v.store(0.0, std::memory_order_relaxed);
    for (int w = 0; w < kWords; ++w) {
        processorDirty[w].store(0, std::memory_order_relaxed);
        controllerDirty[w].store(0, std::memory_order_relaxed);
    }
}

void ParameterTraffic::mark(Bits& bits, int index)
{
    // Index 70 sets bit 6 of word 1. The release here pairs with the drain's acquire exchange, so
    // a drain that sees the bit also sees the shadow stored just before it.
    bits[index / 64].fetch_or(std::uint64_t(1) << (index % 64), std::memory_order_release);
}

void ParameterTraffic::reset(int index, double value)
{
    if (index < 0 || index >= kCapacity) return;
    values[index].store(value, std::memory_order_relaxed);
}

void ParameterTraffic::setFromHost(int index, double value)
{
    if (index < 0 || index >= kCapacity) return;
    values[index].store(value, std::memory_order_relaxed);
    mark(processorDirty, index);
    mark(controllerDirty, index);
}

void ParameterTraffic::setFromEditor(int index, double value)
{
    if (index < 0 || index >= kCapacity) return;
    values[index].store(value, std::memory_order_relaxed);
    mark(processorDirty, index);
}

double ParameterTraffic::value(int index) const
{
    if (index < 0 || index >= kCapacity) return 0.0;
    return values[index].load(std::memory_order_relaxed);
}

void ParameterTraffic::dropProcessorChanges()
{
    for (int w = 0; w < kWords; ++w) processorDirty[w].store(0, std::memory_order_release);
}

} // namespace Larkvane::Vst2

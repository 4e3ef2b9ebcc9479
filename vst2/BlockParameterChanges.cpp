/*
 * Keeps a fixed array of single-point queues, sized at construction, and fills it in order. add
 * writes the next free slot, getParameterData exposes only the first count slots, and clear
 * rewinds count without touching storage. Each queue reports exactly one point, its stored offset
 * and value, and the processor can add neither queues nor points.
 */
#include "vst2/BlockParameterChanges.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace Larkvane::Vst2 {

BlockParameterChanges::BlockParameterChanges(int32 capacity)
    : queues(static_cast<size_t>(capacity > 0 ? capacity : 0))
{}

bool BlockParameterChanges::add(ParamID id, int32 sampleOffset, ParamValue value)
{
    // Duplicate ids are not merged: adding the same id twice fills two slots.
    if (count >= static_cast<int32>(queues.size())) return false;
    Queue& queue = queues[static_cast<size_t>(count++)];
    queue.id = id;
    queue.offset = sampleOffset;
    queue.value = value;
    return true;
}

IParamValueQueue* PLUGIN_API BlockParameterChanges::getParameterData(int32 index)
{
    if (index < 0 || index >= count) return nullptr;
    return &queues[static_cast<size_t>(index)];
}

tresult PLUGIN_API BlockParameterChanges::queryInterface(const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) ||
        FUnknownPrivate::iidEqual(iid, IParameterChanges::iid)) {
        *obj = static_cast<IParameterChanges*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API BlockParameterChanges::Queue::getPoint(int32 index, int32& sampleOffset, ParamValue& point)
{
    if (index != 0) return kResultFalse;
    sampleOffset = offset;
    point = value;
    return kResultOk;
}

tresult PLUGIN_API BlockParameterChanges::Queue::queryInterface(const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) ||
        FUnknownPrivate::iidEqual(iid, IParamValueQueue::iid)) {
        *obj = static_cast<IParamValueQueue*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

} // namespace Larkvane::Vst2

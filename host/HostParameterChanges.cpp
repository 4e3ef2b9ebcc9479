/*
 * Implements the parameter-change lists a host passes into process, backed by vectors sized at
 * construction. Queues and points are handed out by advancing counters over preallocated slots, so
 * clear and reset only zero the counts, and a full list or queue makes additions fail instead of
 * growing.
 */
#include "host/HostParameterChanges.h"

#include <algorithm>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace Larkvane {

HostParamValueQueue::HostParamValueQueue(int32 maxPoints)
    : points(static_cast<size_t>(std::max<int32>(maxPoints, 0)))
{}

void HostParamValueQueue::reset(ParamID id)
{
    parameterId = id;
    count = 0;
}

tresult PLUGIN_API HostParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    if (index < 0 || index >= count) return kResultFalse;
    sampleOffset = points[static_cast<size_t>(index)].sampleOffset;
    value = points[static_cast<size_t>(index)].value;
    return kResultOk;
}

tresult PLUGIN_API HostParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
    if (count >= capacity()) return kResultFalse;
    points[static_cast<size_t>(count)] = {sampleOffset, value};
    index = count++;
    return kResultOk;
}

tresult PLUGIN_API HostParamValueQueue::queryInterface(const TUID iid, void** obj)
{
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IParamValueQueue)
    QUERY_INTERFACE(iid, obj, IParamValueQueue::iid, IParamValueQueue)
    *obj = nullptr;
    return kNoInterface;
}

HostParameterChanges::HostParameterChanges(int32 maxQueues, int32 maxPointsPerQueue)
{
    queues.reserve(static_cast<size_t>(std::max<int32>(maxQueues, 0)));
    // Each queue is built with the same point capacity; a negative maxQueues makes the loop do
    // nothing, so the list is full from the start.
    for (int32 i = 0; i < maxQueues; ++i) queues.emplace_back(maxPointsPerQueue);
}

HostParamValueQueue* HostParameterChanges::addQueue(ParamID id)
{
    if (count >= capacity()) return nullptr;
    // The slot may hold an earlier block's id and points, so reset clears them before it is handed
    // out.
    HostParamValueQueue& queue = queues[static_cast<size_t>(count++)];
    queue.reset(id);
    return &queue;
}

bool HostParameterChanges::addChange(ParamID id, int32 sampleOffset, ParamValue value)
{
    int32 index = 0;
    IParamValueQueue* queue = addParameterData(id, index);
    // Fails when the list is full or when the queue of id already holds maxPointsPerQueue points.
    return queue && queue->addPoint(sampleOffset, value, index) == kResultOk;
}

IParamValueQueue* PLUGIN_API HostParameterChanges::getParameterData(int32 index)
{
    if (index < 0 || index >= count) return nullptr;
    return &queues[static_cast<size_t>(index)];
}

IParamValueQueue* PLUGIN_API HostParameterChanges::addParameterData(const ParamID& id, int32& index)
{
    // Linear search over the used queues; when addQueue has created duplicate ids, the earliest
    // queue wins.
    for (int32 i = 0; i < count; ++i) {
        if (queues[static_cast<size_t>(i)].getParameterId() == id) {
            index = i;
            return &queues[static_cast<size_t>(i)];
        }
    }
    HostParamValueQueue* queue = addQueue(id);
    if (queue) index = count - 1;
    return queue;
}

tresult PLUGIN_API HostParameterChanges::queryInterface(const TUID iid, void** obj)
{
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IParameterChanges)
    QUERY_INTERFACE(iid, obj, IParameterChanges::iid, IParameterChanges)
    *obj = nullptr;
    return kNoInterface;
}

} // namespace Larkvane

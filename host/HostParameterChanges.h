#pragma once
// Host-side parameter changes for one processing block. All storage is
// reserved up front, so filling and clearing between blocks never allocates.

#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <vector>

namespace Larkvane {

// One parameter's points, in the order they were added. The object lives
// inside a HostParameterChanges; reference counting does not free it.
class HostParamValueQueue : public Steinberg::Vst::IParamValueQueue {
public:
    explicit HostParamValueQueue(Steinberg::int32 maxPoints = 512);
    virtual ~HostParamValueQueue() = default;

    void reset(Steinberg::Vst::ParamID id);
    Steinberg::int32 capacity() const { return static_cast<Steinberg::int32>(points.size()); }

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() SMTG_OVERRIDE { return parameterId; }
    Steinberg::int32 PLUGIN_API getPointCount() SMTG_OVERRIDE { return count; }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) SMTG_OVERRIDE;
    // Appends; fails with kResultFalse when the queue is full.
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) SMTG_OVERRIDE;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return 1; }
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE { return 1; }

private:
    struct Point {
        Steinberg::int32 sampleOffset;
        Steinberg::Vst::ParamValue value;
    };
    std::vector<Point> points;
    Steinberg::int32 count = 0;
    Steinberg::Vst::ParamID parameterId = 0;
};

// The block's list of queues. addParameterData returns the existing queue of
// an id, as hosts do; addQueue always appends (to send duplicate ids).
class HostParameterChanges : public Steinberg::Vst::IParameterChanges {
public:
    explicit HostParameterChanges(Steinberg::int32 maxQueues = 128, Steinberg::int32 maxPointsPerQueue = 512);
    virtual ~HostParameterChanges() = default;

    // Empties the list for the next block; storage stays.
    void clear() { count = 0; }
    Steinberg::int32 capacity() const { return static_cast<Steinberg::int32>(queues.size()); }

    // Appends a new queue for id; null when the list is full.
    HostParamValueQueue* addQueue(Steinberg::Vst::ParamID id);
    // Shorthand: the queue of id (created when missing) gets one more point.
    bool addChange(Steinberg::Vst::ParamID id, Steinberg::int32 sampleOffset,
                   Steinberg::Vst::ParamValue value);

    Steinberg::int32 PLUGIN_API getParameterCount() SMTG_OVERRIDE { return count; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) SMTG_OVERRIDE;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) SMTG_OVERRIDE;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return 1; }
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE { return 1; }

private:
    std::vector<HostParamValueQueue> queues;
    Steinberg::int32 count = 0;
};

} // namespace Larkvane

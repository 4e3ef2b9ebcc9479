// The host-side helpers that tools and tests drive the processor with:
// parameter changes of fixed capacity reused between blocks, and process
// data that owns its buffers.

#include "host/HostParameterChanges.h"
#include "host/HostProcessData.h"

#include <gtest/gtest.h>

using namespace Larkvane;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

TEST(HostParameterChanges, QueuesPerIdWithinFixedCapacity)
{
    // Room for three queues of two points each, as the checks below show.
    HostParameterChanges changes(3, 2);
    int32 index = -1;
    // index reports where the queue sits in the list.
    IParamValueQueue* five = changes.addParameterData(5, index);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(changes.addParameterData(5, index), five); // the same id, the same queue
    EXPECT_EQ(index, 0);
    // addQueue skips the id lookup and takes a new slot even for an id that is already present, so
    // id 9 lands at index 2.
    EXPECT_NE(changes.addQueue(5), five); // a deliberate duplicate
    EXPECT_NE(changes.addParameterData(9, index), nullptr);
    EXPECT_EQ(index, 2);
    // With all three slots used, both calls return nullptr for new ids and the count stays 3.
    EXPECT_EQ(changes.addParameterData(10, index), nullptr); // list full
    EXPECT_EQ(changes.addQueue(11), nullptr);
    EXPECT_EQ(changes.getParameterCount(), 3);
    EXPECT_EQ(changes.getParameterData(3), nullptr);
    EXPECT_EQ(changes.getParameterData(-1), nullptr);

    int32 pointIndex = -1;
    EXPECT_EQ(five->addPoint(10, 0.5, pointIndex), kResultOk);
    EXPECT_EQ(pointIndex, 0);
    // Points are kept in the order they were added, not sorted by offset, so index 1 holds offset
    // 3.
    EXPECT_EQ(five->addPoint(3, 0.25, pointIndex), kResultOk); // kept in the order added
    EXPECT_EQ(pointIndex, 1);
    EXPECT_EQ(five->addPoint(20, 1.0, pointIndex), kResultFalse); // queue full
    EXPECT_EQ(five->getPointCount(), 2);
    int32 offset = 0;
    ParamValue value = 0.0;
    ASSERT_EQ(five->getPoint(1, offset, value), kResultOk);
    EXPECT_EQ(offset, 3);
    EXPECT_EQ(value, 0.25);
    EXPECT_EQ(five->getPoint(2, offset, value), kResultFalse);
    EXPECT_EQ(five->getPoint(-1, offset, value), kResultFalse);

    // A cleared list is reused with fresh, empty queues.
    changes.clear();
    EXPECT_EQ(changes.getParameterCount(), 0);
    ASSERT_TRUE(changes.addChange(7, 4, 0.75));
    ASSERT_EQ(changes.getParameterCount(), 1);
    IParamValueQueue* seven = changes.getParameterData(0);
    EXPECT_EQ(seven->getParameterId(), 7u);
    EXPECT_EQ(seven->getPointCount(), 1);

    void* obj = nullptr;
    // Each object answers only for its own interface, and a failed query sets obj to nullptr.
    EXPECT_EQ(changes.queryInterface(IParameterChanges::iid.toTUID(), &obj), kResultOk);
    EXPECT_EQ(obj, static_cast<IParameterChanges*>(&changes));
    EXPECT_EQ(seven->queryInterface(IParamValueQueue::iid.toTUID(), &obj), kResultOk);
    EXPECT_EQ(changes.queryInterface(IParamValueQueue::iid.toTUID(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

TEST(HostProcessData, BusesPointAtTheSelectedSampleType)
{
    struct Case {
        int32 ins, outs, maxSamples, sampleSize;
    };
    const Case cases[] = {
        {2, 2, 512, kSample32}, {1, 1, 64, kSample64}, {2, 2, 0, kSample32}, {0, 2, 16, kSample64}};
    for (const Case& c : cases) {
        HostProcessData block(c.ins, c.outs, c.maxSamples, c.sampleSize);
        ProcessData& data = block.processData();
        EXPECT_EQ(data.symbolicSampleSize, c.sampleSize);
        EXPECT_EQ(data.numSamples, c.maxSamples);
        // There is always one input bus and one output bus, even when a bus has zero channels.
        EXPECT_EQ(data.numInputs, 1);
        EXPECT_EQ(data.numOutputs, 1);
        EXPECT_EQ(data.inputs[0].numChannels, c.ins);
        EXPECT_EQ(data.outputs[0].numChannels, c.outs);
        for (int32 ch = 0; ch < c.outs; ++ch) {
            if (c.sampleSize == kSample32)
                EXPECT_EQ(data.outputs[0].channelBuffers32[ch], block.output32(ch));
            else
                EXPECT_EQ(data.outputs[0].channelBuffers64[ch], block.output64(ch));
        }
        if (c.ins == 0) EXPECT_EQ(data.inputs[0].channelBuffers32, nullptr);

        // setNumSamples clamps to 0..maxSamples, so 100 over is cut back to the maximum and −5
        // becomes 0.
        block.setNumSamples(c.maxSamples + 100);
        EXPECT_EQ(data.numSamples, c.maxSamples);
        block.setNumSamples(-5);
        EXPECT_EQ(data.numSamples, 0);

        // Switching to the other sample type must repoint the bus buffers, which is checked after
        // clear.
        block.setSampleSize(c.sampleSize == kSample32 ? kSample64 : kSample32);
        if (c.outs > 0) {
            block.output64(0)[0] = 2.0;
            block.output32(0)[0] = 3.0f;
            block.outputBus().silenceFlags = 3;
            // clear zeroes both the 32-bit and the 64-bit buffers and the silence flags, whichever
            // type is selected.
            block.clear();
            EXPECT_EQ(block.output64(0)[0], 0.0);
            EXPECT_EQ(block.output32(0)[0], 0.0f);
            EXPECT_EQ(block.outputBus().silenceFlags, 0u);
            const bool now64 = c.sampleSize == kSample32;
            EXPECT_EQ(now64 ? static_cast<void*>(data.outputs[0].channelBuffers64[0])
                            : static_cast<void*>(data.outputs[0].channelBuffers32[0]),
                      now64 ? static_cast<void*>(block.output64(0)) : static_cast<void*>(block.output32(0)));
        }
    }
}

} // namespace

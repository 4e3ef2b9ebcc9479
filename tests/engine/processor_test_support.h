/*
 * Builds a DialbenchProcessor the way a host does and wires it to a ReplyRecorder, so a test can
 * call sendRequest and then drain the recorded "KVX7.Meters" replies with take. State chunks go in
 * the other direction. makeStateStream writes a header and values for setState, and savedValues
 * calls getState and has readStateValues check and unpack the chunk. LimitedStream is a write
 * target that runs out of room partway through, and testSignal gives repeatable input samples. The
 * rig's constructor follows the host's set-up order and its destructor undoes it in reverse.
 */
#pragma once
// Shared pieces of the processor tests: a host context, a peer that records
// the meter replies, state chunks, streams that fail on demand, and a
// processor set up the way a host does it.

#include "engine/DialbenchProcessor.h"
#include "host/HostParameterChanges.h"
#include "host/HostProcessData.h"

#include "base/source/fstreamer.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace Larkvane {
namespace TestSupport {

using namespace Steinberg;
using namespace Steinberg::Vst;

// What one "KVX7.Meters" reply carried.
struct MeterReply {
    // Each has-flag records whether the attribute was present at all, so a missing attribute is
    // told apart from one that carries the default value shown here.
    bool hasValues = false;
    std::vector<double> values;
    bool hasRate = false;
    double rate = 0.0;
    bool hasFrameCount = false;
    int64 frameCount = -1;
    bool hasSpectrum = false;
    std::vector<StereoFrame> spectrum;
};

// The controller's side of the connection, reduced to recording replies.
class ReplyRecorder : public IConnectionPoint {
public:
    tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify(IMessage* message) override
    {
        // Anything but a meter reply is refused with kResultFalse and leaves no record.
        if (!message || !message->getMessageID() || std::strcmp(message->getMessageID(), "KVX7.Meters") != 0)
            return kResultFalse;
        MeterReply reply;
        IAttributeList* attributes = message->getAttributes();
        const void* data = nullptr;
        uint32 size = 0;
        // The byte size is cut down to whole doubles, so a 20-byte blob gives two values and drops
        // the last four bytes.
        if (attributes->getBinary("values", data, size) == kResultOk && data) {
            reply.hasValues = true;
            reply.values.resize(size / sizeof(double));
            std::memcpy(reply.values.data(), data, reply.values.size() * sizeof(double));
        }
        reply.hasRate = attributes->getFloat("spectrumRate", reply.rate) == kResultOk;
        reply.hasFrameCount = attributes->getInt("spectrumFrames", reply.frameCount) == kResultOk;
        if (attributes->getBinary("spectrum", data, size) == kResultOk && data) {
            reply.hasSpectrum = true;
            reply.spectrum.resize(size / sizeof(StereoFrame));
            std::memcpy(reply.spectrum.data(), data, reply.spectrum.size() * sizeof(StereoFrame));
        }
        // The mutex is shared with take, so appending a reply and draining the list never overlap.
        std::lock_guard<std::mutex> guard(mutex);
        replies.push_back(std::move(reply));
        return kResultOk;
    }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        QUERY_INTERFACE(iid, obj, FUnknown::iid, IConnectionPoint)
        QUERY_INTERFACE(iid, obj, IConnectionPoint::iid, IConnectionPoint)
        *obj = nullptr;
        return kNoInterface;
    }
    // Counting is inert and nothing is ever deleted here, because the recorder lives as a member
    // of ProcessorRig.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // Swapping with an empty vector hands over every reply so far and leaves the recorder empty,
    // so each reply is returned once.
    std::vector<MeterReply> take()
    {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<MeterReply> out;
        out.swap(replies);
        return out;
    }

private:
    std::mutex mutex;
    std::vector<MeterReply> replies;
};

// Copies the computed defaults into a vector so they compare directly with what readStateValues
// returns.
inline std::vector<double> defaultValues()
{
    const auto values = computeDefaultValues();
    return std::vector<double>(values.begin(), values.end());
}

// A component-state chunk; the header fields can be spoiled for tests.
inline IPtr<MemoryStream> makeStateStream(const std::vector<double>& values, int32 magic = 0x4B565831,
                                          int32 version = 2, int32 count = 59)
{
    // Writes magic, version and count as little-endian int32s, then each value as a double. The
    // count field is written as given and is not checked against values.size(), so a test can
    // build chunks whose header disagrees with their body.
    auto stream = owned(new MemoryStream());
    IBStreamer streamer(stream, kLittleEndian);
    streamer.writeInt32(magic);
    streamer.writeInt32(version);
    streamer.writeInt32(count);
    for (double v : values) streamer.writeDouble(v);
    // Rewinds so that a reader such as setState starts at the header and not after the last value.
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    return stream;
}

// The 59 values of a chunk written by getState; empty when malformed.
inline std::vector<double> readStateValues(MemoryStream& stream)
{
    // A chunk is three 4-byte header fields plus 59 doubles, 12 + 59 × 8 = 484 bytes; any other
    // size yields an empty vector.
    if (stream.getSize() != 484) return {};
    std::vector<double> values(59);
    std::memcpy(values.data(), stream.getData() + 12, 59 * sizeof(double));
    return values;
}

inline std::vector<double> savedValues(IComponent& component)
{
    auto stream = owned(new MemoryStream());
    // A failed getState gives an empty vector, the same result as a chunk of the wrong size.
    if (component.getState(stream) != kResultOk) return {};
    return readStateValues(*stream);
}

// Accepts writes up to a byte limit, then fails.
class LimitedStream : public IBStream {
public:
    explicit LimitedStream(int64 limit) : limit(limit) {}
    // Reads always fail with zero bytes read, because the stream serves only as a write target.
    tresult PLUGIN_API read(void*, int32, int32* numBytesRead) override
    {
        if (numBytesRead) *numBytesRead = 0;
        return kResultFalse;
    }
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        // A write takes whatever room is left. With a limit of 10, a write of 8 bytes succeeds. A
        // second write of 8 stores 2, reports 2 and fails, and every write after that stores 0.
        const int32 n = static_cast<int32>(std::min<int64>(numBytes, limit - written));
        if (numBytesWritten) *numBytesWritten = n;
        written += n;
        return n == numBytes ? kResultOk : kResultFalse;
    }
    // Seeking is refused; tell reports the bytes accepted so far.
    tresult PLUGIN_API seek(int64, int32, int64*) override { return kResultFalse; }
    tresult PLUGIN_API tell(int64* pos) override
    {
        if (pos) *pos = written;
        return kResultOk;
    }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        QUERY_INTERFACE(iid, obj, FUnknown::iid, IBStream)
        QUERY_INTERFACE(iid, obj, IBStream::iid, IBStream)
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // Public so a test can see how far a write got before it failed.
    int64 written = 0;

private:
    int64 limit;
};

// A processor created, initialised with a host context, set up and
// activated, connected to a ReplyRecorder.
struct ProcessorRig {
    explicit ProcessorRig(double rate = 48000.0, int32 sampleSize = kSample32, int32 maxBlock = 4096,
                          bool activate = true)
        : processor(owned(new DialbenchProcessor()))
    {
        // The order is initialize, connect, setupProcessing, then setActive and setProcessing.
        processor->initialize(&host);
        processor->connect(&recorder);
        setup(rate, sampleSize, maxBlock);
        // With activate false the processor stays set up but inactive, so a test can change the
        // set-up or the state first.
        if (activate) {
            processor->setActive(true);
            processor->setProcessing(true);
        }
    }
    ~ProcessorRig()
    {
        // These calls run even when the rig never activated the processor.
        processor->setProcessing(false);
        processor->setActive(false);
        processor->disconnect(&recorder);
        processor->terminate();
    }

    // Returns the processor's result so a test can check that a set-up is refused.
    tresult setup(double rate, int32 sampleSize = kSample32, int32 maxBlock = 4096)
    {
        ProcessSetup s{kRealtime, sampleSize, maxBlock, rate};
        return processor->setupProcessing(s);
    }

    tresult sendRequest()
    {
        // owned adopts the reference that allocateMessage returns, so the message is released when
        // the pointer goes out of scope.
        auto message = owned(processor->allocateMessage());
        message->setMessageID("KVX7.MeterRequest");
        return processor->notify(message);
    }

    HostApplication host; // not reference counted: it lives as long as the rig
    ReplyRecorder recorder;
    // Declared last, so it is released before recorder and host, which were passed to it in
    // initialize and connect.
    IPtr<DialbenchProcessor> processor;
};

// Deterministic test signal in -0.9..0.9.
inline double testSignal(uint32_t n, int channel)
{
    // Mixes the sample index and the channel into a 32-bit hash so the two channels differ.
    // Unsigned arithmetic wraps, so the result depends only on n and channel.
    uint32_t x = n * 2654435761u + static_cast<uint32_t>(channel) * 40503u + 12345u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    // Keeps the low 24 bits, 0..16777215, and scales them to 0..1. It then maps 0..1 to -0.9..0.9
    // through (x - 0.5) × 1.8.
    return (static_cast<double>(x & 0xFFFFFF) / 16777215.0 - 0.5) * 1.8;
}

} // namespace TestSupport
} // namespace Larkvane

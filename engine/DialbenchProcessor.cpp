/*
 * Implements the audio side of the plug-in as a VST3 AudioEffect with one mono or stereo bus each
 * way, at 32- or 64-bit samples. Most host-facing methods run their bodies inside hostCall or
 * hostCallOr. Component state reaches the audio thread through stateHandover: setState posts a
 * value set, and takePendingState applies it at activation, at the start of each process call, or
 * at once when no audio can run. The block loop cuts buffers into pieces at parameter-change
 * offsets, runs the engine in double precision and feeds the meter capture ring, which notify
 * drains into reply messages.
 */
#include "engine/DialbenchProcessor.h"

#include "core/state/ClassIds.h"
#include "core/state/MeterMessage.h"
#include "core/state/StateChunks.h"
#include "sdklayer/plugin/HostCallGuard.h"
#include "sdklayer/plugin/MessageGuard.h"
#include "engine/OutputSample.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#include "core/model/SampleRateRange.h"
#define KVX7_HAVE_MXCSR 1
#endif

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace Larkvane {

namespace {

constexpr int32 kValueCount = kNumAutomatable;

// getState and setState copy whole arrays between chunk and handover, which relies on this
// equality.
static_assert(kValueCount == ComponentStateChunk::kCount, "the state chunk carries the engine's values");

// Flush-to-zero and denormals-are-zero while the block runs; the host's
// modes come back on return.
class DenormalGuard {
public:
#ifdef KVX7_HAVE_MXCSR
    // The host's MXCSR is saved before the bits are set, so the destructor restores exactly the
    // earlier modes; without SSE the guard does nothing.
    DenormalGuard() : saved(_mm_getcsr()) { _mm_setcsr(saved | 0x8040u); }
    ~DenormalGuard() { _mm_setcsr(saved); }

private:
    unsigned int saved;
#endif
};

double clampUnit(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// Read position in one parameter's queue for the current block: the point at pointIndex, with its
// sample offset and value. queue becomes null once its points are used up.
struct ParameterCursor {
    IParamValueQueue* queue;
    int32 pointIndex;
    int32 sampleOffset;
    double value;
};

// Releases the reply's hold on the capture ring on every path out.
class DrainHold {
public:
    // tryBeginDrain may fail; then nothing is drained and endDrain is not called.
    explicit DrainHold(MeterCaptureRing& ring) : ring(ring), held(ring.tryBeginDrain()) {}
    ~DrainHold()
    {
        if (held) ring.endDrain();
    }
    bool isHeld() const { return held; }

private:
    MeterCaptureRing& ring;
    bool held;
};

// Releases the writer role of the state hand-over on every path out.
class WriterHold {
public:
    // claimWriter can fail while the writer role is taken; callers then give up with kResultFalse.
    explicit WriterHold(StateHandover& handover) : handover(handover), held(handover.claimWriter()) {}
    ~WriterHold()
    {
        if (held) handover.releaseWriter();
    }
    bool isHeld() const { return held; }

private:
    StateHandover& handover;
    bool held;
};

} // namespace

// Members are built in declaration order, so engine must be declared before stateHandover for its
// values to be read here.
DialbenchProcessor::DialbenchProcessor() : stateHandover(engine.getValues())
{
    setControllerClass(ControllerUID);
    for (auto& value : meterValues.values) value.store(0.0);
}

DialbenchProcessor::~DialbenchProcessor() = default;

FUnknown* DialbenchProcessor::createInstance(void* /*context*/)
{
    return static_cast<IAudioProcessor*>(new DialbenchProcessor());
}

tresult PLUGIN_API DialbenchProcessor::initialize(FUnknown* context)
{
    return hostCall([&]() -> tresult {
        const tresult result = AudioEffect::initialize(context);
        if (result != kResultOk) return result;
        addAudioInput(u"Stereo In", SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
        addAudioOutput(u"Stereo Out", SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
        return kResultOk;
    });
}

tresult PLUGIN_API DialbenchProcessor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                          SpeakerArrangement* outputs, int32 numOuts)
{
    return hostCall([&]() -> tresult {
        // Only one input and one output bus, with the same mono or stereo arrangement, are
        // accepted; anything else leaves the current arrangement.
        if (numIns != 1 || numOuts != 1 || !inputs || !outputs) return kResultFalse;
        if (inputs[0] != outputs[0]) return kResultFalse;
        if (inputs[0] != SpeakerArr::kStereo && inputs[0] != SpeakerArr::kMono) return kResultFalse;
        return AudioEffect::setBusArrangements(inputs, 1, outputs, 1);
    });
}

tresult PLUGIN_API DialbenchProcessor::canProcessSampleSize(int32 symbolicSampleSize)
{
    return hostCall([&]() -> tresult {
        return (symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64) ? kResultTrue
                                                                                    : kResultFalse;
    });
}

tresult PLUGIN_API DialbenchProcessor::setupProcessing(ProcessSetup& setup)
{
    return hostCall([&]() -> tresult {
        const double rate = setup.sampleRate;
        // Non-finite rates and rates outside kMinSampleRate..kMaxSampleRate are refused before the
        // base class stores the setup.
        if (!std::isfinite(rate) || rate < kMinSampleRate || rate > kMaxSampleRate) return kInvalidArgument;
        if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kResultFalse;
        const tresult result = AudioEffect::setupProcessing(setup);
        if (result != kResultOk) return result;
        // Rate, glide and meter coefficients, the units' rate, mapping, reset.
        engine.setSampleRate(std::max(rate, kMinSampleRate));
        // The capture ring is told the rate as well; notify's drain reports a rate with the
        // samples it hands out.
        capture.publishSampleRate(setup.sampleRate);
        return kResultOk;
    });
}

tresult PLUGIN_API DialbenchProcessor::setActive(TBool state)
{
    return hostCall([&]() -> tresult {
        if (state) {
            // No audio runs while the host activates, so a state restored during
            // the last run is taken here and the reset starts from its targets.
            takePendingState();
            engine.reset();
            for (auto& value : meterValues.values) value.store(0.0, std::memory_order_relaxed);
        }
        active.store(state != 0, std::memory_order_release);
        return kResultOk;
    });
}

tresult PLUGIN_API DialbenchProcessor::setProcessing(TBool state)
{
    return hostCall([&]() -> tresult {
        const tresult result = AudioEffect::setProcessing(state);
        processing.store(state != 0, std::memory_order_release);
        return result;
    });
}

uint32 PLUGIN_API DialbenchProcessor::getTailSamples()
{
    // Two seconds of samples at the current rate, e.g. 96000 at 48 kHz; 0 when the call fails.
    return hostCallOr<uint32>(0,
                              [&]() -> uint32 { return static_cast<uint32>(processSetup.sampleRate * 2.0); });
}

tresult PLUGIN_API DialbenchProcessor::getState(IBStream* state)
{
    return hostCall([&]() -> tresult {
        if (!state) return kResultFalse;
        WriterHold hold(stateHandover);
        if (!hold.isHeld()) return kResultFalse;
        StateHandover::Values values;
        stateHandover.snapshot(values);

        double chunkValues[ComponentStateChunk::kCount];
        std::copy(values.begin(), values.end(), chunkValues);
        return writeStateChunk(state, chunkValues) ? kResultOk : kResultFalse;
    });
}

tresult PLUGIN_API DialbenchProcessor::setState(IBStream* state)
{
    return hostCall([&]() -> tresult {
        double chunkValues[ComponentStateChunk::kCount];
        // The stream is read and checked before the writer role is claimed, so a malformed chunk
        // leaves any pending state untouched.
        if (!readStateChunk(state, chunkValues)) return kResultFalse;
        StateHandover::Values values;
        std::copy(std::begin(chunkValues), std::end(chunkValues), values.begin());

        WriterHold hold(stateHandover);
        if (!hold.isHeld()) return kResultFalse;
        stateHandover.post(values);
        // With no audio running this thread may take the state itself;
        // otherwise the next block takes it whole.
        if (!audioMayRun()) takePendingState();
        return kResultOk;
    });
}

tresult PLUGIN_API DialbenchProcessor::notify(IMessage* message)
{
    return hostCall([&]() -> tresult {
        if (!MeterMessage::hasId(message, MeterMessage::kRequestId)) {
            if (lacksAttributes(message)) return kResultFalse;
            return AudioEffect::notify(message);
        }

        IPtr<IMessage> reply = owned(allocateMessage());
        // A failed allocation still answers kResultOk; the request simply gets no reply.
        if (!reply) return kResultOk;
        reply->setMessageID(MeterMessage::kReplyId);
        IAttributeList* attributes = reply->getAttributes();
        if (!attributes) return kResultOk; // nothing could be carried; the ring stays as it is

        double snapshot[MeterMessage::kValueCount];
        // Each meter value is loaded on its own with relaxed order, with no lock against the audio
        // thread's stores.
        for (int i = 0; i < MeterMessage::kValueCount; ++i)
            snapshot[i] = meterValues.values[i].load(std::memory_order_relaxed);

        {
            DrainHold hold(capture);
            double rate = 0.0;
            // Without the hold the reply still goes out, flagged as not held and with a count of
            // zero.
            const uint32_t n = hold.isHeld() ? capture.drain(rate) : 0;
            MeterMessage::writeReply(attributes, snapshot, hold.isHeld(), capture.drained(), n, rate);
        }
        sendMessage(reply);
        return kResultOk;
    });
}

void DialbenchProcessor::takePendingState()
{
    EngineValues taken;
    // take returns false when nothing was posted, and then the engine keeps its values.
    if (!stateHandover.take(taken)) return;
    engine.setValues(taken);
    engine.applyParameters();
}

void DialbenchProcessor::storeValue(int id, double value)
{
    engine.setValue(id, value);
    // getState reads the handover, so publishing here lets it see values changed by the host's
    // automation.
    stateHandover.publish(id, value);
}

tresult PLUGIN_API DialbenchProcessor::process(ProcessData& data)
{
    return hostCall([&]() -> tresult {
        // Negative counts are refused. Zero samples or missing buses mean only parameter changes
        // are applied.
        if (data.numSamples < 0) return kInvalidArgument;
        // Active before any engine call, including the parameter-only path.
        DenormalGuard denormalGuard;
        if (data.numSamples == 0 || data.numInputs == 0 || data.numOutputs == 0) {
            processParametersOnly(data);
            return kResultOk;
        }
        if (!data.inputs || !data.outputs) return kInvalidArgument;
        if (data.numInputs != 1 || data.numOutputs != 1) return kInvalidArgument;
        const int32 channels = data.outputs[0].numChannels;
        if (data.inputs[0].numChannels != channels || (channels != 1 && channels != 2))
            return kInvalidArgument;
        if (data.symbolicSampleSize != kSample32 && data.symbolicSampleSize != kSample64) return kResultFalse;

        if (data.symbolicSampleSize == kSample32) {
            Sample32** in = data.inputs[0].channelBuffers32;
            Sample32** out = data.outputs[0].channelBuffers32;
            if (!in || !out) return kInvalidArgument;
            // Every channel pointer is checked up front so the block loop can index them without
            // tests.
            for (int32 c = 0; c < channels; ++c)
                if (!in[c] || !out[c]) return kInvalidArgument;
            return processBlock32(data, in, out);
        }
        Sample64** in = data.inputs[0].channelBuffers64;
        Sample64** out = data.outputs[0].channelBuffers64;
        if (!in || !out) return kInvalidArgument;
        for (int32 c = 0; c < channels; ++c)
            if (!in[c] || !out[c]) return kInvalidArgument;
        return processBlock64(data, in, out);
    });
}

void DialbenchProcessor::processParametersOnly(ProcessData& data)
{
    // A pending state is taken first, so parameter changes in the same call land on top of it.
    takePendingState();
    IParameterChanges* changes = data.inputParameterChanges;
    if (!changes) return;
    bool stored = false;
    for (int32 i = 0; i < changes->getParameterCount(); ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (!queue || queue->getParameterId() >= static_cast<ParamID>(kValueCount)) continue;
        const int32 count = queue->getPointCount();
        if (count <= 0) continue;
        int32 offset = 0;
        double value = 0.0;
        // Only the last point of each queue counts here, because no samples run between points. An
        // unreadable or non-finite point is dropped.
        if (queue->getPoint(count - 1, offset, value) != kResultOk || !std::isfinite(value)) continue;
        storeValue(static_cast<int>(queue->getParameterId()), clampUnit(value));
        stored = true;
    }
    if (stored) engine.applyParameters();
}

tresult DialbenchProcessor::processBlock32(ProcessData& data, Sample32** inputs, Sample32** outputs)
{
    return runBlock(data, inputs, outputs);
}

tresult DialbenchProcessor::processBlock64(ProcessData& data, Sample64** inputs, Sample64** outputs)
{
    return runBlock(data, inputs, outputs);
}

template <typename Sample>
tresult DialbenchProcessor::runBlock(ProcessData& data, Sample** inputs, Sample** outputs)
{
    // Taken before the changes are read, so changes in this block override restored values.
    takePendingState();

    const int32 numSamples = data.numSamples;
    // Only the cursors of parameters with changes in this block are set:
    // their ids are the bits of `withChanges`, walked in id order.
    static_assert(kValueCount <= 64, "one bit per parameter");
    // Left uninitialised: only cursors whose bit is set in withChanges are ever read.
    ParameterCursor cursors[kValueCount];
    uint64 withChanges = 0;
    int32 nextChange = numSamples;
    if (IParameterChanges* changes = data.inputParameterChanges) {
        for (int32 i = 0; i < changes->getParameterCount(); ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            if (!queue) continue;
            const ParamID id = queue->getParameterId();
            if (id >= static_cast<ParamID>(kValueCount) || queue->getPointCount() <= 0) continue;
            // A second queue with the same id replaces the first; if its first point cannot be
            // read, that id is dropped for the whole block.
            ParameterCursor& cursor = cursors[id];
            cursor.queue = queue;
            cursor.pointIndex = 0;
            if (queue->getPoint(0, cursor.sampleOffset, cursor.value) != kResultOk) {
                withChanges &= ~(uint64(1) << id);
            } else {
                withChanges |= uint64(1) << id;
                // Negative offsets count as 0, so such points apply before the first sample.
                nextChange = std::min(nextChange, std::max(cursor.sampleOffset, 0));
            }
        }
    }

    const bool capturing = capture.beginBlock(numSamples);
    const int32 channels = data.outputs[0].numChannels;
    const bool stereo = channels == 2;
    // One bit per output channel. The first non-zero sample clears a channel's bit, and channels
    // whose bit is still set are reported to the host as silent.
    uint64 silenceMask = stereo ? 3u : 1u;
    const uint64 inputSilence = data.inputs[0].silenceFlags;
    Sample* inL = inputs[0];
    // In mono, inR only repeats the left buffer, pieceInR is never filled, outR stays null and the
    // engine is told the layout through stereo.
    Sample* inR = stereo ? inputs[1] : inputs[0];
    Sample* outL = outputs[0];
    Sample* outR = stereo ? outputs[1] : nullptr;

    // The engine runs pieces of up to kPieceFrames frames that end where the
    // next parameter change takes effect.
    constexpr int32 kPieceFrames = 64;
    double pieceInL[kPieceFrames];
    double pieceInR[kPieceFrames];
    double pieceOutL[kPieceFrames];
    double pieceOutR[kPieceFrames];
    // Example with 100 samples, parameter A at offsets 0 and 40 and B at 70: the pieces are 0-39,
    // 40-69 and 70-99. With no changes they are 64 and 36 frames long.
    for (int32 s = 0; s < numSamples;) {
        if (s >= nextChange) {
            nextChange = numSamples;
            bool stored = false;
            // pending &= pending - 1 clears the lowest set bit, so ids are visited once each,
            // lowest first.
            for (uint64 pending = withChanges; pending != 0; pending &= pending - 1) {
                const int id = __builtin_ctzll(pending);
                ParameterCursor& cursor = cursors[id];
                while (cursor.queue) {
                    // A point beyond s stops this queue for now. Taking at least s + 1 makes sure
                    // the next piece has one frame or more.
                    if (cursor.sampleOffset > s) {
                        nextChange = std::min(nextChange, std::max(cursor.sampleOffset, s + 1));
                        break;
                    }
                    // Non-finite values are skipped but still use up their point.
                    if (std::isfinite(cursor.value)) {
                        storeValue(id, clampUnit(cursor.value));
                        stored = true;
                    }
                    ++cursor.pointIndex;
                    // A queue whose points run out or fail to read is finished; its bit stays set,
                    // but the null queue makes later visits do nothing.
                    if (cursor.pointIndex >= cursor.queue->getPointCount() ||
                        cursor.queue->getPoint(cursor.pointIndex, cursor.sampleOffset, cursor.value) !=
                            kResultOk)
                        cursor.queue = nullptr;
                }
            }
            if (stored) engine.applyParameters();
        }
        // The piece ends at the next change, at the block end or after kPieceFrames frames,
        // whichever comes first.
        const int32 n = std::min(std::min(nextChange, numSamples) - s, kPieceFrames);

        // When the host flags an input channel as silent, its buffer is not read and the engine
        // gets zeros.
        if (inputSilence & 1u)
            std::fill(pieceInL, pieceInL + n, 0.0);
        else
            for (int32 i = 0; i < n; ++i) pieceInL[i] = static_cast<double>(inL[s + i]);
        if (stereo) {
            if (inputSilence & 2u)
                std::fill(pieceInR, pieceInR + n, 0.0);
            else
                for (int32 i = 0; i < n; ++i) pieceInR[i] = static_cast<double>(inR[s + i]);
        }
        engine.processBlock(pieceInL, pieceInR, pieceOutL, pieceOutR, n, stereo);

        for (int32 i = 0; i < n; ++i) {
            const Sample storedL = toOutputSample<Sample>(pieceOutL[i]);
            outL[s + i] = storedL;
            // The test uses the converted sample, so values that toOutputSample turns into 0 keep
            // the channel marked silent.
            if (!(storedL == 0)) silenceMask &= ~uint64(1);
            Sample storedR = storedL;
            if (stereo) {
                storedR = toOutputSample<Sample>(pieceOutR[i]);
                outR[s + i] = storedR;
                if (!(storedR == 0)) silenceMask &= ~uint64(2);
            }
            // In mono the left sample is pushed for both sides.
            if (capturing) capture.push(toCaptureSample(storedL), toCaptureSample(storedR));
        }
        s += n;
    }

    // Replaces whatever flags the host passed in with what was actually written.
    data.outputs[0].silenceFlags = silenceMask;
    for (int i = 0; i < MeterValues::kCount; ++i)
        meterValues.values[i].store(engine.getMeter(i), std::memory_order_relaxed);
    return kResultOk;
}

} // namespace Larkvane

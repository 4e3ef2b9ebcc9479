#pragma once
// The meter exchange between controller and processor. The controller (or a
// tool acting as one) sends "KVX7.MeterRequest"; the processor answers with
// "KVX7.Meters", which carries the six meter values and, when no other answer
// is draining the capture ring at that moment, the output frames captured
// since the last answer. Decoded and written by core/state/MeterMessage.
#include "core/model/ParameterTable.h"

#include <cstdint>

namespace Larkvane {

// One output frame as two float32, left then right (equal in mono). The
// element of the processor's capture ring, of the "spectrum" attribute and of
// the spectrum analyser's input.
struct StereoFrame {
    float left;
    float right;
};

static_assert(sizeof(StereoFrame) == 8, "a frame is two packed float32");

namespace MeterMessage {

// An open editor asks for meters every kIntervalMs milliseconds: its idle
// tick (meter request, spectrum copy, preset-scan poll) runs at this rate, and
// the tools pace their requests by it in audio time.
constexpr int32_t kIntervalMs = 33;

constexpr char kRequestId[] = "KVX7.MeterRequest";
constexpr char kReplyId[] = "KVX7.Meters";

// Reply attributes.
// "values": binary, kValueCount doubles: the gain reduction of bands 1..4 in
// dB, then the input and output peaks as linear amplitudes.
constexpr char kValuesAttribute[] = "values";
// "spectrumFrames": int, 0..kMaxFrames; absent when another answer held the ring.
constexpr char kFrameCountAttribute[] = "spectrumFrames";
// "spectrumRate": float, the sample rate the frames were captured at.
constexpr char kRateAttribute[] = "spectrumRate";
// "spectrum": binary, spectrumFrames StereoFrames; absent when there are none.
constexpr char kFramesAttribute[] = "spectrum";

constexpr int32_t kValueCount = kNumMeters;
// The most frames one answer carries: the capacity of the capture ring.
constexpr uint32_t kMaxFrames = 16384;

} // namespace MeterMessage
} // namespace Larkvane

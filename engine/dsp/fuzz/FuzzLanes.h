#pragma once
// Disto Fuzz runs of several channels at once (two or four bands' left and
// right channels), so their long per-sample chains overlap in the CPU.
#include <cstdint>

#include "engine/dsp/fuzz/Fuzz.h"

namespace Larkvane {

// n frames of `lanes` channels (4 or 8), frame s of channel j in
// frames[s * lanes + j], processed in place. Each channel ends bit for bit as
// Fuzz::processPairRun over the same frames leaves it, with the same outputs:
// the same operations per lane, each channel's drive and volume held.
// Runs of up to kFuzzLanesMaxFrames frames take the fastest path.
constexpr int32_t kFuzzLanesMaxFrames = 64;
using FuzzLanesRun = void (*)(Fuzz* const* channels, float* frames, int32_t n);

void runFuzzLanes4(Fuzz* const* channels, float* frames, int32_t n);
void runFuzzLanes8(Fuzz* const* channels, float* frames, int32_t n);
// The same with AVX registers; needs an AVX CPU (see bestFuzzLanesRuns).
void runFuzzLanes4Avx(Fuzz* const* channels, float* frames, int32_t n);
void runFuzzLanes8Avx(Fuzz* const* channels, float* frames, int32_t n);

// Channels lent to the lanes: while the same channels run call after call
// (single frames or runs), their running states (history,
// network output, stage states), their stage coefficients and a copy of
// their network coefficients live here lane by lane, so a frame reads and
// writes them with plain vector loads and stores instead of gathering them
// from the channels and scattering them back. While lent, a channel's
// running states are out of date: whoever reads or writes them gives the
// channels back first. Pots, drive, volume and the coefficient cache stay
// on the channels and are always current.
class FuzzLanesCache {
public:
    static constexpr int32_t kMaxLanes = 8;
    static constexpr int32_t kStateFields = 27; // inputHistory .. stages[2].outputPrev
    static constexpr int32_t kMaxHolders = 4;

    FuzzLanesCache() = default;
    // Gives the channels back: they must outlive the lending.
    ~FuzzLanesCache() { giveBack(); }
    FuzzLanesCache(const FuzzLanesCache&) = delete;
    FuzzLanesCache& operator=(const FuzzLanesCache&) = delete;

    // True when exactly these channels, in this order, are lent.
    bool holds(Fuzz* const* lentChannels, int32_t count) const
    {
        if (count != lanes) return false;
        for (int32_t j = 0; j < count; ++j)
            if (channels[j] != lentChannels[j]) return false;
        return true;
    }
    // Takes count (4 or 8) channels' states; nothing may be lent. Each
    // holder (the channels' owners' record of the lending) is set to this
    // cache and cleared when the channels go back.
    void lend(Fuzz* const* lentChannels, int32_t count, FuzzLanesCache** const* lentHolders,
              int32_t holderCount);
    // Writes the running states back to the channels and forgets them;
    // nothing happens when nothing is lent.
    void giveBack()
    {
        if (lanes != 0) giveBackLent();
    }

    // Lending and giving back cost about what three lent calls save, so
    // channels are lent once they have run for a few calls in a row; the
    // caller notes its calls here.
    static constexpr int32_t kLendAfterCalls = 8;
    // A call that runs these channels in lanes (not lent): returns how many
    // calls in a row ran them (counting up to kLendAfterCalls).
    int32_t noteLanesCall(Fuzz* const* frameChannels, int32_t count)
    {
        bool same = count == singleLanes;
        for (int32_t j = 0; j < count && same; ++j) same = singleChannels[j] == frameChannels[j];
        if (!same) {
            for (int32_t j = 0; j < count; ++j) singleChannels[j] = frameChannels[j];
            singleLanes = count;
            singleCalls = 0;
        }
        if (singleCalls < kLendAfterCalls) ++singleCalls;
        return singleCalls;
    }
    // A call that runs no channels in lanes.
    void noteOtherCall() { singleCalls = 0; }
    // Counts every lending and giving back: while it reads the same, the
    // same channels are lent (or none).
    uint64_t lendingCount() const { return lendings; }

    // Lane j of field k at [k][j]: the lanes of a field side by side, in
    // the order of the channels.
    alignas(32) double state[kStateFields][kMaxLanes];
    alignas(32) double stage[4][kMaxLanes];    // S, U, G, Z
    alignas(32) double network[12][kMaxLanes]; // a[0..5], then b[0..5]
    Fuzz* channels[kMaxLanes] = {};
    int32_t lanes = 0; // 0 while nothing is lent
    // Every channel's pots had settled at the drive and volume (their bits)
    // in settledSettings, and have not moved since.
    bool potsSettled = false;
    uint64_t settledSettings[kMaxLanes] = {};

private:
    void giveBackLent();

    FuzzLanesCache** holders[kMaxHolders] = {};
    int32_t holderCount = 0;
    uint64_t lendings = 0;
    // The channels of the last calls' lanes, and how many calls in a row
    // ran them (only compared, never followed).
    Fuzz* singleChannels[kMaxLanes] = {};
    int32_t singleLanes = 0;
    int32_t singleCalls = 0;
};

// One frame of the lent channels (frame[j] is channel j's sample, in
// place): bit for bit runFuzzLanes4/8 on one frame of them. A channel that
// restarts from rest (a non-finite output) gives all the channels back.
using FuzzLanesFrame = void (*)(FuzzLanesCache& cache, float* frame);
void runFuzzLanesFrame4(FuzzLanesCache& cache, float* frame);
void runFuzzLanesFrame8(FuzzLanesCache& cache, float* frame);
void runFuzzLanesFrame4Avx(FuzzLanesCache& cache, float* frame);
void runFuzzLanesFrame8Avx(FuzzLanesCache& cache, float* frame);

// n frames (2..kFuzzLanesMaxFrames, frame s of channel j in frames[s * lanes
// + j]) of the lent channels, in place: bit for bit runFuzzLanes4/8 on them,
// without gathering their states from the channels and scattering them
// back. Taken only while every pot has settled and no lane fails: false,
// with nothing changed, otherwise, and then the caller gives the channels
// back and runs runFuzzLanes4/8.
using FuzzLanesLentRun = bool (*)(FuzzLanesCache& cache, float* frames, int32_t n);
bool runFuzzLanesLent4(FuzzLanesCache& cache, float* frames, int32_t n);
bool runFuzzLanesLent8(FuzzLanesCache& cache, float* frames, int32_t n);
bool runFuzzLanesLent4Avx(FuzzLanesCache& cache, float* frames, int32_t n);
bool runFuzzLanesLent8Avx(FuzzLanesCache& cache, float* frames, int32_t n);

// The forms for this CPU (the same bits either way), chosen once.
struct FuzzLanesRuns {
    FuzzLanesRun four;
    FuzzLanesRun eight;
    FuzzLanesFrame frameFour;
    FuzzLanesFrame frameEight;
    FuzzLanesLentRun lentFour;
    FuzzLanesLentRun lentEight;
};
FuzzLanesRuns bestFuzzLanesRuns();

} // namespace Larkvane

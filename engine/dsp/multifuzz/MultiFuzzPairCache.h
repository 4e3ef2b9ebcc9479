#pragma once
#include <emmintrin.h>

#include <cstdint>

#include "engine/dsp/multifuzz/MultiFuzzChannel.h"

namespace Larkvane {

// The lent pair's band values, band b's left and right in lanes 0 and 1 of
// each field[b]: bands 2p and 2p + 1 side by side in 32 bytes for the AVX form
// (which loads them unaligned: on 16-byte alignment, so the unit keeps its own).
struct MultiFuzzPairLanes {
    __m128d b0[4], b1[4], b2[4], a1[4], a2[4];
    __m128d x1[4], x2[4], y1[4], y2[4];
    __m128d c[4];   // the shaper's slope factor
    __m128 k[4];    // 150 * drive in lanes 0 and 1, lanes 2 and 3 zero
    __m128 kTwo[2]; // 150 * drive of bands 2p and 2p + 1, left and right each
};

// The four bands' sum of shaped outputs for an input x with no lane at 0 (no
// band can cut its tail), the states stepped: in AVX registers, two bands
// to a register, the same operations per lane as the SSE2 form. Call only
// where the CPU runs AVX.
__m128 multiFuzzPairBandsAvx(MultiFuzzPairLanes& lanes, __m128d x);

// A left and right Multi Fuzz channel lent out for single frames at the base
// rate: their band states, and copies of the band coefficients, gains and
// drives the frame reads, side by side in SSE2 lanes (lane 0 left, lane 1
// right), so a frame loads and stores whole registers instead of gathering
// two objects' fields. process() gives the bits MultiFuzzChannel::
// processPairLanes gives on the channels themselves.
//
// While lent, the channels' band states are stale: whoever reads or writes
// them (any other processing path, a reset, a state read) gives them back
// first. Their settings stay current on the channels; a drive change goes
// through setDrives. No allocation, no lock.
class MultiFuzzPairCache {
public:
    // Single frames in a row before the pair is lent: a lending and its
    // give-back cost a few frames' saving, so mixed block sizes stay unlent.
    static constexpr int32_t kLendAfterCalls = 8;

    MultiFuzzPairCache();
    MultiFuzzPairCache(const MultiFuzzPairCache&) = delete;
    MultiFuzzPairCache& operator=(const MultiFuzzPairCache&) = delete;

    bool isLent() const { return left != nullptr; }
    // Counts one more single frame of the pair; true once the pair has come
    // kLendAfterCalls calls in a row.
    bool noteSingleFrame()
    {
        if (singleFrames < kLendAfterCalls) ++singleFrames;
        return singleFrames >= kLendAfterCalls;
    }
    // True when both channels are at the base rate, designed and not
    // bypassed: the only form the cache runs.
    static bool canLend(const MultiFuzzChannel& l, const MultiFuzzChannel& r)
    {
        return l.oversampling == 1 && l.designedFactor == 1 && !l.bypass && r.oversampling == 1 &&
               r.designedFactor == 1 && !r.bypass;
    }
    // Takes the pair's states and settings (canLend must hold). drive is the
    // value the channels' band drives were last set to.
    void lend(MultiFuzzChannel& l, MultiFuzzChannel& r, float drive);
    // Writes the states back to the channels, empties the cache and starts
    // the count of single frames again. Nothing when not lent.
    void giveBack()
    {
        if (left != nullptr) writeBack();
        singleFrames = 0;
    }
    // True when the band drives were last set to d, bit for bit.
    bool holdsDrive(float d) const;
    // Takes the lent channels' band drives again after they were set to d.
    void setDrives(float d);
    // processPairLanes on the lent pair: the samples in lanes 0 and 1, lanes
    // 2 and 3 zero. A non-finite result gives the pair back before the
    // failed channel restarts from silence.
    __m128 process(__m128 samples);
    // The AVX band pass where the CPU runs AVX (chosen at construction), or
    // the SSE2 one: the same bits. Tests compare the two.
    bool usesAvx() const { return avx; }
    void useAvx(bool on);

private:
    void writeBack();
    void takeDrivesOf(int32_t band, float leftDrive, float rightDrive);

    MultiFuzzPairLanes lanes;
    __m128 inputGain, inputScale, dryGain, wetGain;
    MultiFuzzChannel* left = nullptr;
    MultiFuzzChannel* right = nullptr;
    float heldDrive = 0.0f;
    int32_t singleFrames = 0;
    bool avx = false;
};

} // namespace Larkvane

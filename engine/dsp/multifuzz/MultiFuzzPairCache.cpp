/*
 * Holds a left and right channel's band states, with copies of their coefficients, gains and
 * drives, in SSE2 lanes while the pair is lent, so that each process() call steps one frame on
 * registers. lend fills every lane field from the channels, and setDrives refreshes only the drive
 * terms. process steps the bands through the AVX form, the plain SSE2 form or the tail-cutting
 * form, then mixes wet and dry. writeBack copies only the four running states per band back to the
 * channels; the coefficients and gains here are copies and are never written back.
 */
#include "engine/dsp/multifuzz/MultiFuzzPairCache.h"

#include "engine/dsp/math/ChannelLanes.h"
#include "engine/dsp/math/CpuFeatures.h"
#include "engine/dsp/multifuzz/MultiFuzzTailCut.h"

#include <cstring>
#include <limits>

namespace Larkvane {

MultiFuzzPairCache::MultiFuzzPairCache() : avx(cpuRunsAvx()) {}

// Asking for AVX on a CPU that lacks it leaves avx false, so multiFuzzPairBandsAvx is never
// reached there.
void MultiFuzzPairCache::useAvx(bool on) { avx = on && cpuRunsAvx(); }

void MultiFuzzPairCache::takeDrivesOf(int32_t b, float leftDrive, float rightDrive)
{
    // 150 * drive per lane and the shaper's slope factor, as processPairLanes
    // forms them from the two channels' drives.
    const __m128 k = _mm_mul_ps(_mm_set1_ps(150.0f), channelLanes(leftDrive, rightDrive));
    lanes.k[b] = k;
    lanes.c[b] = _mm_mul_pd(_mm_cvtps_pd(_mm_add_ps(k, _mm_set1_ps(3.0f))), _mm_set1_pd(0.3490658654106988));
    // kTwo[p] packs band 2p's k (lanes 0 and 1) with band 2p + 1's (lanes 2 and 3), so it is
    // formed only at the odd band. Band b - 1 must already be taken, which the 0..3 loops in lend
    // and setDrives ensure.
    if (b & 1) lanes.kTwo[b / 2] = _mm_movelh_ps(lanes.k[b - 1], k);
}

void MultiFuzzPairCache::lend(MultiFuzzChannel& l, MultiFuzzChannel& r, float drive)
{
    for (int32_t b = 0; b < 4; ++b) {
        const BandBiquad& bl = l.bands[b];
        const BandBiquad& br = r.bands[b];
        lanes.b0[b] = channelLanes(bl.b0, br.b0);
        lanes.b1[b] = channelLanes(bl.b1, br.b1);
        lanes.b2[b] = channelLanes(bl.b2, br.b2);
        lanes.a1[b] = channelLanes(bl.a1, br.a1);
        lanes.a2[b] = channelLanes(bl.a2, br.a2);
        lanes.x1[b] = channelLanes(bl.x1, br.x1);
        lanes.x2[b] = channelLanes(bl.x2, br.x2);
        lanes.y1[b] = channelLanes(bl.y1, br.y1);
        lanes.y2[b] = channelLanes(bl.y2, br.y2);
        takeDrivesOf(b, l.bandDrive[b], r.bandDrive[b]);
    }
    inputGain = channelLanes(l.inputGain, r.inputGain);
    // preGain times inputGain is formed once per lending, so each frame scales its input with a
    // single multiply.
    inputScale = _mm_mul_ps(channelLanes(l.preGain, r.preGain), inputGain);
    dryGain = channelLanes(l.dryGain, r.dryGain);
    wetGain = channelLanes(l.wetGain, r.wetGain);
    left = &l;
    right = &r;
    // Kept only for holdsDrive, so callers can skip setDrives when the drive has not changed.
    heldDrive = drive;
}

void MultiFuzzPairCache::writeBack()
{
    for (int32_t b = 0; b < 4; ++b) {
        BandBiquad& bl = left->bands[b];
        BandBiquad& br = right->bands[b];
        storeChannelLanes(bl.x1, br.x1, lanes.x1[b]);
        storeChannelLanes(bl.x2, br.x2, lanes.x2[b]);
        storeChannelLanes(bl.y1, br.y1, lanes.y1[b]);
        storeChannelLanes(bl.y2, br.y2, lanes.y2[b]);
    }
    // Nulling the pointers is what makes isLent false.
    left = nullptr;
    right = nullptr;
}

// Compares bits rather than using ==: +0 and -0 count as different, and a NaN matches the same NaN
// bits.
bool MultiFuzzPairCache::holdsDrive(float d) const { return std::memcmp(&heldDrive, &d, sizeof d) == 0; }

void MultiFuzzPairCache::setDrives(float d)
{
    // Reads through left and right, so the pair must be lent when this is called.
    for (int32_t b = 0; b < 4; ++b) takeDrivesOf(b, left->bandDrive[b], right->bandDrive[b]);
    heldDrive = d;
}

namespace {

// bandShapePair with the held drive of band b.
inline __m128 shaped(const MultiFuzzPairLanes& lanes, int32_t b, __m128 out)
{
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 denominator = _mm_add_ps(_mm_set1_ps(static_cast<float>(Larkvane::kPi)),
                                          _mm_mul_ps(lanes.k[b], _mm_and_ps(out, absMask)));
    // out * c / (pi + k * |out|), worked in double from the float terms. For drive 0.6, k is 90,
    // so out 1 gives c / (pi + 90); out 0 gives 0.
    return _mm_cvtpd_ps(_mm_div_pd(_mm_mul_pd(_mm_cvtps_pd(out), lanes.c[b]), _mm_cvtps_pd(denominator)));
}

// The bands with no lane's input at 0: no band can cut its tail.
inline __m128 plainBands(MultiFuzzPairLanes& lanes, __m128d x)
{
    __m128 sum = _mm_setzero_ps();
    for (int32_t b = 0; b < 4; ++b) {
        // Direct-form biquad in double lanes; the states shift only after y is formed from their
        // old values.
        __m128d y = _mm_mul_pd(lanes.b0[b], x);
        y = _mm_add_pd(y, _mm_mul_pd(lanes.b1[b], lanes.x1[b]));
        y = _mm_add_pd(y, _mm_mul_pd(lanes.b2[b], lanes.x2[b]));
        y = _mm_sub_pd(y, _mm_mul_pd(lanes.a1[b], lanes.y1[b]));
        y = _mm_sub_pd(y, _mm_mul_pd(lanes.a2[b], lanes.y2[b]));
        const __m128 out = _mm_cvtpd_ps(y);
        lanes.x2[b] = lanes.x1[b];
        lanes.x1[b] = x;
        lanes.y2[b] = lanes.y1[b];
        lanes.y1[b] = y;
        const __m128 s = shaped(lanes, b, out);
        // Band 0's value is taken as is rather than added to +0, so a -0 result stays -0.
        sum = b == 0 ? s : _mm_add_ps(sum, s);
    }
    return sum;
}

// The bands with the silent-tail cut of BandBiquad::processOne, per lane.
inline __m128 cuttingBands(MultiFuzzPairLanes& lanes, __m128d x)
{
    __m128 sum = _mm_setzero_ps();
    for (int32_t b = 0; b < 4; ++b) {
        const __m128d x1 = lanes.x1[b], y1 = lanes.y1[b];
        __m128d y = _mm_mul_pd(lanes.b0[b], x);
        y = _mm_add_pd(y, _mm_mul_pd(lanes.b1[b], x1));
        y = _mm_add_pd(y, _mm_mul_pd(lanes.b2[b], lanes.x2[b]));
        y = _mm_sub_pd(y, _mm_mul_pd(lanes.a1[b], y1));
        y = _mm_sub_pd(y, _mm_mul_pd(lanes.a2[b], lanes.y2[b]));
        __m128 out = _mm_cvtpd_ps(y);
        // The lanes that cut zero their two output states below, while the input states shift as
        // usual.
        const __m128d cut = bandTailCut(x, x1, y, y1);
        out = afterTailCut(out, cut);
        lanes.x2[b] = x1;
        lanes.x1[b] = x;
        // andnot leaves the state as it is where cut is zero and clears it to +0 where cut is all
        // ones.
        lanes.y2[b] = _mm_andnot_pd(cut, y1);
        lanes.y1[b] = _mm_andnot_pd(cut, y);
        const __m128 s = shaped(lanes, b, out);
        sum = b == 0 ? s : _mm_add_ps(sum, s);
    }
    return sum;
}

} // namespace

__m128 MultiFuzzPairCache::process(__m128 samples)
{
    // processPairLanes' steps, per lane the same operations in the same order.
    const __m128 dryIn = samples;
    const __m128d x = _mm_cvtps_pd(_mm_mul_ps(inputScale, dryIn));
    __m128 sum;
    // bandTailCut needs x at 0, so when neither lane's input is 0 no band can cut and the test is
    // skipped. For inputs 0.3 and 0, bit 1 is set and cuttingBands runs both lanes; its mask is
    // clear in lane 0.
    if (_mm_movemask_pd(_mm_cmpeq_pd(x, _mm_setzero_pd())) == 0)
        sum = avx ? multiFuzzPairBandsAvx(lanes, x) : plainBands(lanes, x);
    else
        sum = cuttingBands(lanes, x);
    const __m128 dry = _mm_mul_ps(_mm_mul_ps(inputGain, dryIn), dryGain);
    const __m128 y = _mm_add_ps(_mm_mul_ps(sum, wetGain), dry);

    // As processPairLanes: a non-finite result restarts that channel's
    // filters from silence, on the channels themselves.
    const __m128 finite = _mm_cmple_ps(_mm_and_ps(y, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))),
                                       _mm_set1_ps(std::numeric_limits<float>::max()));
    const int32_t failed = ~_mm_movemask_ps(finite) & 3;
    if (failed == 0) return y;
    // The references are taken first because giveBack nulls left and right. Giving back before
    // clearing puts the stepped states on the channels, so the clear is not overwritten by a later
    // writeBack.
    MultiFuzzChannel& l = *left;
    MultiFuzzChannel& r = *right;
    giveBack();
    if (failed & 1) l.clearRunningState(1);
    if (failed & 2) r.clearRunningState(1);
    // A failed lane comes out +0; a finite lane keeps y.
    return _mm_and_ps(y, finite);
}

} // namespace Larkvane

/*
 * Processes one frame of two Multi Fuzz channels at once, without oversampling, with the left
 * channel in lane 0 and the right in lane 1. lend copies both channels' band coefficients, states
 * and gains into lanes and forms the shaper factors. process then runs the four biquads, shapers
 * and mix on those lanes. writeBack returns only the filter states and drops the channel pointers.
 * setDrives refreshes the shaper factors from the channels while they are lent, and holdsDrive
 * checks the tag given last.
 */
#include "engine/dsp/MultiFuzzPairCache.h"

#include "engine/dsp/ChannelLanes.h"

#include <cstring>
#include <limits>

namespace Larkvane {

namespace {

// 150 * drive per lane and the shaper's slope factor, as processPairLanes
// forms them from the two channels' drives.
inline void shaperFactors(float leftDrive, float rightDrive, __m128& k, __m128d& c)
{
    // k matches bandShaper's 150 * drive; c is (k + 3) times a fixed constant, formed in double.
    k = _mm_mul_ps(_mm_set1_ps(150.0f), channelLanes(leftDrive, rightDrive));
    c = _mm_mul_pd(_mm_cvtps_pd(_mm_add_ps(k, _mm_set1_ps(3.0f))), _mm_set1_pd(0.3490658654106988));
}

} // namespace

void MultiFuzzPairCache::lend(MultiFuzzChannel& l, MultiFuzzChannel& r, float drive)
{
    for (int32_t b = 0; b < 4; ++b) {
        const BandBiquad& bl = l.bands[b];
        const BandBiquad& br = r.bands[b];
        Band& band = bands[b];
        band.b0 = channelLanes(bl.b0, br.b0);
        band.b1 = channelLanes(bl.b1, br.b1);
        band.b2 = channelLanes(bl.b2, br.b2);
        band.a1 = channelLanes(bl.a1, br.a1);
        band.a2 = channelLanes(bl.a2, br.a2);
        band.x1 = channelLanes(bl.x1, br.x1);
        band.x2 = channelLanes(bl.x2, br.x2);
        band.y1 = channelLanes(bl.y1, br.y1);
        band.y2 = channelLanes(bl.y2, br.y2);
        shaperFactors(l.bandDrive[b], r.bandDrive[b], band.k, band.c);
    }
    inputGain = channelLanes(l.inputGain, r.inputGain);
    inputScale = _mm_mul_ps(channelLanes(l.preGain, r.preGain), inputGain);
    dryGain = channelLanes(l.dryGain, r.dryGain);
    wetGain = channelLanes(l.wetGain, r.wetGain);
    left = &l;
    right = &r;
    // heldDrive is only a tag for holdsDrive; the factors come from each channel's bandDrive.
    heldDrive = drive;
}

void MultiFuzzPairCache::writeBack()
{
    for (int32_t b = 0; b < 4; ++b) {
        BandBiquad& bl = left->bands[b];
        BandBiquad& br = right->bands[b];
        const Band& band = bands[b];
        // Coefficients and gains are only read, so only the four states per band are stored.
        storeChannelLanes(bl.x1, br.x1, band.x1);
        storeChannelLanes(bl.x2, br.x2, band.x2);
        storeChannelLanes(bl.y1, br.y1, band.y1);
        storeChannelLanes(bl.y2, br.y2, band.y2);
    }
    // A new lend must come before the next writeBack, setDrives or failing process.
    left = nullptr;
    right = nullptr;
}

// Compares bit patterns, so -0.0 and 0.0 differ while a NaN matches an identical NaN.
bool MultiFuzzPairCache::holdsDrive(float d) const { return std::memcmp(&heldDrive, &d, sizeof d) == 0; }

void MultiFuzzPairCache::setDrives(float d)
{
    // The factors come from the channels' per-band drives, not from d.
    for (int32_t b = 0; b < 4; ++b) shaperFactors(left->bandDrive[b], right->bandDrive[b], bands[b].k, bands[b].c);
    heldDrive = d;
}

__m128 MultiFuzzPairCache::process(__m128 samples)
{
    // processPairLanes' steps, per lane the same operations in the same order.
    const __m128 dryIn = samples;
    // Only the two low lanes are widened, so the filters see only lanes 0 and 1.
    const __m128d x = _mm_cvtps_pd(_mm_mul_ps(inputScale, dryIn));
    const __m128 pi = _mm_set1_ps(static_cast<float>(kPi));
    const __m128 absMaskPs = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const auto shaped = [&](const Band& band, __m128 out) {
        // The result is c * out / (pi + k * |out|), with the division done in double, tending to
        // ±c / k for large |out|.
        const __m128 denominator = _mm_add_ps(pi, _mm_mul_ps(band.k, _mm_and_ps(out, absMaskPs)));
        return _mm_cvtpd_ps(_mm_div_pd(_mm_mul_pd(_mm_cvtps_pd(out), band.c), _mm_cvtps_pd(denominator)));
    };
    __m128 sum = _mm_setzero_ps();
    // cmpeq treats -0.0 as 0 and a NaN as nonzero, so a NaN input takes this path.
    if (_mm_movemask_pd(_mm_cmpeq_pd(x, _mm_setzero_pd())) == 0) {
        // No lane's input at 0: no band can cut its tail.
        for (int32_t b = 0; b < 4; ++b) {
            Band& band = bands[b];
            __m128d y = _mm_mul_pd(band.b0, x);
            y = _mm_add_pd(y, _mm_mul_pd(band.b1, band.x1));
            y = _mm_add_pd(y, _mm_mul_pd(band.b2, band.x2));
            y = _mm_sub_pd(y, _mm_mul_pd(band.a1, band.y1));
            y = _mm_sub_pd(y, _mm_mul_pd(band.a2, band.y2));
            const __m128 out = _mm_cvtpd_ps(y);
            band.x2 = band.x1;
            band.x1 = x;
            band.y2 = band.y1;
            band.y1 = y;
            const __m128 s = shaped(band, out);
            sum = b == 0 ? s : _mm_add_ps(sum, s);
        }
    } else {
        // The silent-tail cut of BandBiquad::processOne, per lane.
        const __m128d zero = _mm_setzero_pd();
        const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
        const __m128d tiny = _mm_set1_pd(1.1754943508222875e-38);
        for (int32_t b = 0; b < 4; ++b) {
            Band& band = bands[b];
            const __m128d x1 = band.x1, y1 = band.y1;
            __m128d y = _mm_mul_pd(band.b0, x);
            y = _mm_add_pd(y, _mm_mul_pd(band.b1, x1));
            y = _mm_add_pd(y, _mm_mul_pd(band.b2, band.x2));
            y = _mm_sub_pd(y, _mm_mul_pd(band.a1, y1));
            y = _mm_sub_pd(y, _mm_mul_pd(band.a2, band.y2));
            __m128 out = _mm_cvtpd_ps(y);
            // A lane is cut when both inputs are 0 and both outputs are below the smallest normal
            // float32 in magnitude, but not both exactly 0.
            const __m128d inputSilent = _mm_and_pd(_mm_cmpeq_pd(x, zero), _mm_cmpeq_pd(x1, zero));
            const __m128d outputAtRest = _mm_and_pd(_mm_cmpeq_pd(y, zero), _mm_cmpeq_pd(y1, zero));
            const __m128d outputTiny = _mm_and_pd(_mm_cmplt_pd(_mm_and_pd(y, absMask), tiny),
                                                  _mm_cmplt_pd(_mm_and_pd(y1, absMask), tiny));
            const __m128d cut = _mm_andnot_pd(outputAtRest, _mm_and_pd(inputSilent, outputTiny));
            const __m128 cutLanes =
                _mm_shuffle_ps(_mm_castpd_ps(cut), _mm_castpd_ps(cut), _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 outTiny = _mm_cmplt_ps(_mm_and_ps(out, absMaskPs), _mm_set1_ps(1.1754944e-38f));
            // The float output is zeroed only where it is tiny too, while both stored outputs are
            // zeroed in cut lanes, so the next sample starts at rest.
            out = _mm_andnot_ps(_mm_and_ps(cutLanes, outTiny), out);
            band.x2 = x1;
            band.x1 = x;
            band.y2 = _mm_andnot_pd(cut, y1);
            band.y1 = _mm_andnot_pd(cut, y);
            const __m128 s = shaped(band, out);
            sum = b == 0 ? s : _mm_add_ps(sum, s);
        }
    }
    const __m128 dry = _mm_mul_ps(_mm_mul_ps(inputGain, dryIn), dryGain);
    const __m128 y = _mm_add_ps(_mm_mul_ps(sum, wetGain), dry);

    // As processPairLanes: a non-finite result restarts that channel's
    // filters from silence, on the channels themselves.
    const __m128 finite =
        _mm_cmple_ps(_mm_and_ps(y, absMaskPs), _mm_set1_ps(std::numeric_limits<float>::max()));
    // Bit 0 is the left channel and bit 1 the right; lanes 2 and 3 are ignored.
    const int32_t failed = ~_mm_movemask_ps(finite) & 3;
    if (failed == 0) return y;
    // The references are taken before giveBack(), so the clearing below does not read left or
    // right after it.
    MultiFuzzChannel& l = *left;
    MultiFuzzChannel& r = *right;
    giveBack();
    if (failed & 1) l.clearRunningState(1);
    if (failed & 2) r.clearRunningState(1);
    // A failed lane comes out as 0, and the other lane keeps its value.
    return _mm_and_ps(y, finite);
}

} // namespace Larkvane

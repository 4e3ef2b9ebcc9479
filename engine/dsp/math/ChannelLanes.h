#pragma once
// A band's left and right values in the two lanes of one SSE2 register,
// lane 0 left, lane 1 right: the layout every two-channel path uses.
#include <emmintrin.h>

namespace Larkvane {

inline __m128d channelLanes(const double& left, const double& right)
{
    return _mm_loadh_pd(_mm_load_sd(&left), &right);
}
inline __m128 channelLanes(float left, float right)
{
    return _mm_unpacklo_ps(_mm_set_ss(left), _mm_set_ss(right));
}
inline void storeChannelLanes(double& left, double& right, __m128d v)
{
    _mm_storel_pd(&left, v);
    _mm_storeh_pd(&right, v);
}

} // namespace Larkvane

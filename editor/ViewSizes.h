#pragma once
#include <cstdint>

namespace Larkvane {

// The editor's six view sizes in percent of its 1200 x 940 layout; the
// editor's size is an index into this list.
constexpr int32_t kViewSizeCount = 6;
constexpr int32_t kViewSizePercents[kViewSizeCount] = {75, 100, 125, 150, 175, 200};
constexpr int32_t kDefaultViewSizeIndex = 1;
constexpr int32_t kEditorWidth = 1200;
constexpr int32_t kEditorHeight = 940;

// Width and height of a step, trunc(p / 100 x 1200) and trunc(p / 100 x 940),
// exact in integers for all six. The index must be 0..5.
constexpr int32_t viewSizeWidth(int32_t index) { return kViewSizePercents[index] * kEditorWidth / 100; }
constexpr int32_t viewSizeHeight(int32_t index) { return kViewSizePercents[index] * kEditorHeight / 100; }
constexpr double viewSizeZoom(int32_t index) { return kViewSizePercents[index] / 100.0; }

// The index of a percent value, or -1 when it is not one of the six.
constexpr int32_t viewSizeIndexOfPercent(int64_t percent)
{
    for (int32_t i = 0; i < kViewSizeCount; ++i)
        if (kViewSizePercents[i] == percent) return i;
    return -1;
}

} // namespace Larkvane

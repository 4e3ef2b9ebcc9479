#pragma once
// The editor's unzoomed size and the view sizes the user picks from.

#include <cstdint>

namespace Larkvane {

constexpr int32_t kEditorWidth = 1200;
constexpr int32_t kEditorHeight = 940;
constexpr int32_t kViewSizeCount = 6;
constexpr int32_t kViewSizePercents[kViewSizeCount] = {75, 100, 125, 150, 175, 200};
constexpr int32_t kDefaultSizeIndex = 1;

// Unzoomed size times the percent of a step, truncated: 900 x 705 at 75 %.
constexpr int32_t scaledWidth(int32_t percent)
{
    return static_cast<int32_t>(percent / 100.0 * kEditorWidth);
}
constexpr int32_t scaledHeight(int32_t percent)
{
    return static_cast<int32_t>(percent / 100.0 * kEditorHeight);
}

} // namespace Larkvane

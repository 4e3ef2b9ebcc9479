/*
 * Plain 8-bit RGBA colour values for the editor, kept free of any view type so that layout tables
 * can hold them; controls turn them into view colours when they draw.
 */
#pragma once
// The editor's colours, as 8-bit RGBA without any view type.

#include <cstdint>

namespace Larkvane {

struct Rgba {
    uint8_t red, green, blue, alpha;
    // Two colours are equal only when all four channels match, alpha included.
    constexpr bool operator==(const Rgba& o) const
    {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
};

// Palette.
constexpr Rgba kTextColor{235, 231, 216, 255};
constexpr Rgba kLabelColor{158, 163, 162, 255};
// One colour per band, indexed 0 to 3 from the lowest band up.
constexpr Rgba kBandColors[4] = {
    {104, 196, 216, 255}, {140, 201, 153, 255}, {230, 180, 105, 255}, {180, 165, 214, 255}};
constexpr Rgba kFrameBackgroundColor{25, 27, 27, 255};
constexpr Rgba kMasterBypassColor{226, 177, 104, 255};
constexpr Rgba kPresetFieldBackColor{19, 24, 24, 255};
constexpr Rgba kPresetFieldFrameColor{71, 79, 78, 255};

} // namespace Larkvane

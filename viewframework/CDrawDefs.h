/*
 * Drawing enumerations, plus CDrawMode, a value type whose low bits choose aliasing or
 * anti-aliasing and whose top four bits flag non-integral drawing.
 */
#pragma once
#include <cstdint>

namespace VSTGUI {

enum CDrawModeFlags : uint32_t {
    kAliasing = 0,
    kAntiAliasing = 1,
    kNonIntegralMode = 0xF0000000,
};

class CDrawMode {
public:
    constexpr CDrawMode(uint32_t m = kAliasing) : mode(m) {}
    constexpr uint32_t modeIgnoringIntegralMode() const { return mode & ~kNonIntegralMode; }
    // Any of the top four bits set means non-integral; e.g. 0xF0000001 is anti-aliased and
    // non-integral, and its modeIgnoringIntegralMode is 1.
    constexpr bool integralMode() const { return (mode & kNonIntegralMode) == 0; }
    constexpr bool operator==(const CDrawMode& o) const { return mode == o.mode; }
    constexpr bool operator!=(const CDrawMode& o) const { return mode != o.mode; }
    constexpr uint32_t value() const { return mode; }

private:
    uint32_t mode;
};

enum CDrawStyle { kDrawStroked = 0, kDrawFilled, kDrawFilledAndStroked };

enum CHoriTxtAlign { kLeftText = 0, kCenterText, kRightText };

enum CTxtFace : int32_t {
    kNormalFace = 0,
    kBoldFace = 1 << 1,
    kItalicFace = 1 << 2,
    kUnderlineFace = 1 << 3,
    kStrikethroughFace = 1 << 4,
};

enum PathDrawMode { kPathFilled = 0, kPathFilledEvenOdd, kPathStroked };

} // namespace VSTGUI

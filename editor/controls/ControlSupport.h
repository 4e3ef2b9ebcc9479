#pragma once
// Small pieces every control of the editor shares.
#include "editor/EditorPalette.h"

#include "viewframework/CButtonState.h"
#include "viewframework/CColor.h"

namespace Larkvane {

// A control reacts only when the left button alone is pressed: the state
// masked with the five mouse-button bits equals the left-button bit.
inline bool leftButtonAlone(const VSTGUI::CButtonState& buttons)
{
    constexpr int32_t kAllMouseButtons =
        VSTGUI::kLButton | VSTGUI::kMButton | VSTGUI::kRButton | VSTGUI::kButton4 | VSTGUI::kButton5;
    return (buttons.getButtonState() & kAllMouseButtons) == VSTGUI::kLButton;
}

inline VSTGUI::CColor toColor(const Rgba& c) { return VSTGUI::CColor(c.red, c.green, c.blue, c.alpha); }

} // namespace Larkvane

#pragma once
#include "CColor.h"
#include "CRect.h"

#include <cstdint>

namespace VSTGUI {
class CDrawContext;
}

// One line of "Segoe UI" text at size pixels, style CTxtFace bits, alignment
// CHoriTxtAlign, anti-aliased, placed vertically by CDrawContext::drawString's
// rule. Leaves the font and font colour set on the context.
void drawTextSegoe(VSTGUI::CDrawContext* context, const char* text, const VSTGUI::CRect& rect, int32_t size,
                   const VSTGUI::CColor& color, int32_t style, int32_t align);

// Fills a rounded rectangle, then strokes its outline 1 pixel wide. Draws
// nothing when the context has no paths.
void drawRoundedBox(VSTGUI::CDrawContext* context, const VSTGUI::CRect& rect, const VSTGUI::CColor& fill,
                    const VSTGUI::CColor& stroke, double radius);

/*
 * Two free drawing helpers: one draws a line of text in a fixed font, the other a filled and
 * outlined rounded box. Both return at once when the context is null.
 */
#include "DrawingHelpers.h"

#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CGraphicsPath.h"

using namespace VSTGUI;

void drawTextSegoe(CDrawContext* context, const char* text, const CRect& rect, int32_t size,
                   const CColor& color, int32_t style, int32_t align)
{
    if (!context) return;
    // A new font object is made on every call; this call's reference is dropped at the end.
    auto* font = new CFontDesc("Segoe UI", static_cast<CCoord>(size), style);
    context->setFont(font, 0, -1);
    context->setFontColor(color);
    // A null text still sets the font and colour on the context.
    if (text) context->drawString(text, rect, static_cast<CHoriTxtAlign>(align), true);
    font->forget();
}

void drawRoundedBox(CDrawContext* context, const CRect& rect, const CColor& fill, const CColor& stroke,
                    double radius)
{
    if (!context) return;
    CGraphicsPath* path = context->createRoundRectGraphicsPath(rect, radius);
    // No path means nothing is drawn.
    if (!path) return;
    context->setFillColor(fill);
    context->drawGraphicsPath(path, CDrawContext::kPathFilled, nullptr);
    context->setLineWidth(1.0);
    context->setFrameColor(stroke);
    // The stroke follows the fill so the outline lies on top.
    context->drawGraphicsPath(path, CDrawContext::kPathStroked, nullptr);
    path->forget();
}

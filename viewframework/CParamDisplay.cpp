/*
 * Draws a control as a background box with its value as text. The copy and setFont each hold one
 * font reference, and every setter invalidates the view. draw chooses the background, frame and
 * text steps from the style bits, and displayText prefers the valueToString hook over a
 * two-decimal default.
 */
#include "CParamDisplay.h"

#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CGraphicsPath.h"

#include <cstdio>

namespace VSTGUI {

CParamDisplay::CParamDisplay(const CRect& size, CBitmap* background, int32_t s)
    : CControl(size, nullptr, -1, background), style(s)
{}

CParamDisplay::CParamDisplay(const CParamDisplay& o)
    : CControl(o), font(o.font), fontColor(o.fontColor), backColor(o.backColor), frameColor(o.frameColor),
      horiAlign(o.horiAlign), style(o.style), roundRectRadius(o.roundRectRadius),
      valueToString(o.valueToString)
{
    // The copy shares the font object and adds its own reference, which the destructor's forget
    // balances.
    if (font) font->remember();
}

CParamDisplay::~CParamDisplay()
{
    if (font) font->forget();
}

void CParamDisplay::setFont(CFontDesc* f)
{
    if (f == font) return;
    if (f) f->remember();
    if (font) font->forget();
    font = f;
    invalid();
}

void CParamDisplay::setFontColor(const CColor& c)
{
    fontColor = c;
    invalid();
}

void CParamDisplay::setBackColor(const CColor& c)
{
    backColor = c;
    invalid();
}

void CParamDisplay::setFrameColor(const CColor& c)
{
    frameColor = c;
    invalid();
}

void CParamDisplay::setHoriAlign(CHoriTxtAlign a)
{
    horiAlign = a;
    invalid();
}

void CParamDisplay::setStyle(int32_t s)
{
    style = s;
    invalid();
}

std::string CParamDisplay::displayText() const
{
    std::string text;
    if (valueToString && valueToString(getValue(), text)) return text;
    char buffer[64];
    // A value of 0.5 gives "0.50"; a locale with a comma decimal gives "0,50", which the loop
    // turns back into a dot.
    std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(getValue()));
    // Locale-independent decimal point.
    for (char* c = buffer; *c; ++c)
        if (*c == ',') *c = '.';
    return buffer;
}

void CParamDisplay::drawBack(CDrawContext* context)
{
    // A transparent display skips background and frame but still draws its text.
    if (getTransparency()) return;
    const bool round = (style & kRoundRectStyle) != 0;
    if (round) {
        // If no path can be made, the round style draws no background at all rather than a plain
        // rectangle.
        SharedPointer<CGraphicsPath> path(context->createRoundRectGraphicsPath(size, roundRectRadius), false);
        if (path) {
            context->setFillColor(backColor);
            context->drawGraphicsPath(path, CDrawContext::kPathFilled);
            if (!(style & kNoFrame)) {
                context->setLineWidth(1);
                context->setFrameColor(frameColor);
                context->drawGraphicsPath(path, CDrawContext::kPathStroked);
            }
        }
        return;
    }
    context->setFillColor(backColor);
    context->drawRect(size, kDrawFilled);
    if (!(style & kNoFrame)) {
        context->setLineWidth(1);
        context->setFrameColor(frameColor);
        context->drawRect(size, kDrawStroked);
    }
}

void CParamDisplay::drawPlatformText(CDrawContext* context, const char* text, const CRect& rect)
{
    if (font) context->setFont(font);
    context->setFontColor(fontColor);
    context->drawString(text, rect, horiAlign, true);
}

void CParamDisplay::draw(CDrawContext* context)
{
    // The dirty flag is still cleared here, just as a full draw clears it.
    if (style & kNoDrawStyle) {
        setDirty(false);
        return;
    }
    context->setDrawMode(kAntiAliasing);
    drawBack(context);
    if (!(style & kNoTextStyle)) {
        const std::string text = displayText();
        if (!text.empty()) drawPlatformText(context, text.c_str(), size);
    }
    setDirty(false);
}

} // namespace VSTGUI

/*
 * Draws a read-only meter in one of two faces chosen by mode: a needle peak meter or a segmented
 * gain-reduction bar. The normalised value is mapped through MeterScale. lookOf gathers everything
 * the drawing takes from a value. setValue compares the looks before and after a change and asks
 * for a redraw only when they differ, and both draw paths render from a Look, so what is compared
 * is what is drawn. The needle face is painted over the surface once, captured in faceLayer and
 * copied on later draws. The needle, hub, captions and reading are drawn over it each time.
 */
#include "editor/controls/RackMeter.h"

#include "editor/controls/MeterScale.h"

#include "core/model/ParameterText.h"

#include "viewframework/CDrawContext.h"
#include "viewframework/CFontDesc.h"
#include "viewframework/CGradient.h"
#include "viewframework/CGraphicsPath.h"
#include "viewframework/DrawingHelpers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace VSTGUI;
namespace MS = Larkvane::MeterScale;

namespace Rack {

// It has no listener and is mouse-disabled, so it only displays values set on it.
Meter::Meter(const CRect& size, int32_t tag, uint8_t mode, const CColor& color)
    : CControl(size, nullptr, tag, nullptr), mode(mode), color(color)
{
    setMouseEnabled(false);
}

bool Meter::Look::operator==(const Look& other) const
{
    // Comparing the text catches a change of the one-decimal reading even when the segment count
    // stays the same. The angle is compared exactly.
    return lit == other.lit && angle == other.angle && red == other.red && std::strcmp(text, other.text) == 0;
}

Meter::Look Meter::lookOf(float value) const
{
    Look look;
    // Fields a mode doesn't set keep their defaults, so they never make two looks differ.
    if (mode == 0) {
        // Example: value 0.5 gives -39 dBFS. That falls below -36, so the position is (21 / 24) /
        // 6, about 0.146, and the angle is about -130 degrees.
        const double u = MS::peakDbfs(value);
        look.angle = MS::needleAngle(MS::scalePosition(u));
        look.red = u >= 0;
        std::snprintf(look.text, sizeof look.text, "%s dBFS", Larkvane::fixedText(u, 1).c_str());
    } else {
        // Example: value 0.2 gives 12 dB. min(0.5, 1) * 24 + 0.5 = 12.5, so 12 segments are lit.
        const double g = MS::reductionDb(value);
        look.lit = MS::litSegments(g);
        std::snprintf(look.text, sizeof look.text, "%s dB", Larkvane::fixedText(g, 1).c_str());
    }
    return look;
}

void Meter::setValue(float value)
{
    // The look of the old value must be taken before the base class stores the new one.
    const Look before = lookOf(getValue());
    CControl::setValue(value);
    // Clears the dirty flag so that the only redraw request is the conditional one below.
    setDirty(false);
    if (!(lookOf(getValue()) == before)) invalidRect(getViewSize());
}

void Meter::draw(CDrawContext* context)
{
    context->setDrawMode(kAntiAliasing);
    if (mode == 0)
        drawNeedle(context);
    else
        drawBar(context);
    setDirty(false);
}

void Meter::drawBar(CDrawContext* context)
{
    const CRect& r = getViewSize();
    const Look look = lookOf(getValue());
    const int lit = look.lit;
    // The segments lie more than a pixel apart: the lit ones and the dark
    // ones each go in one fill.
    std::vector<CRect> segments[2];
    // Segment i starts 6.3 * i px from the left and is 4 px wide. Example: the last segment spans
    // 144.9 to 148.9.
    for (int i = 0; i < MS::kBarSegments; ++i) {
        const double x = r.left + MS::kSegmentPitch * i;
        segments[i < lit ? 0 : 1].emplace_back(x, r.top, x + MS::kSegmentWidth, r.bottom);
    }
    context->setFillColor(color);
    context->fillRects(segments[0]);
    context->setFillColor(CColor(41, 47, 46, 255));
    context->fillRects(segments[1]);
    // The text box starts at 159 px, past the last segment, and reaches 5 px above and below the
    // bar.
    drawTextSegoe(context, look.text, CRect(r.left + 159, r.top - 5, r.right, r.bottom + 5), 11, color,
                  kNormalFace, kRightText);
}

void Meter::drawNeedle(CDrawContext* context)
{
    const CRect& r = getViewSize();
    // The face is taken from the surface once drawn whole: what lies under
    // the meter (the faceplate) never changes.
    if (!context->drawLayer(faceLayer, r)) {
        drawNeedleFace(context);
        faceLayer = context->takeLayer(r);
    }
    context->setDrawMode(kAntiAliasing);
    const double L = r.left, R = r.right, B = r.bottom, T = r.top;
    const double cx = (L + R) / 2.0;
    // The pivot is centred horizontally and 25 px above the bottom, the same pivot drawNeedleFace
    // uses for the scale.
    const double cy = B - 25;
    const Look look = lookOf(getValue());
    const double theta = look.angle;
    context->setFrameColor(CColor(73, 44, 24, 100));
    context->setLineWidth(3);
    // The translucent shadow is offset (2, 1) and is 2 px shorter than the 75 px needle drawn over
    // it.
    context->drawLine(CPoint(cx + 2, cy + 1),
                      CPoint(cx + 2 + 73 * std::cos(theta), cy + 1 + 73 * std::sin(theta)));
    context->setFrameColor(CColor(35, 30, 25, 255));
    context->setLineWidth(1.6);
    context->drawLine(CPoint(cx, cy), CPoint(cx + 75 * std::cos(theta), cy + 75 * std::sin(theta)));
    context->setFillColor(CColor(48, 39, 29, 255));
    context->drawEllipse(CRect(cx - 5, cy - 5, cx + 5, cy + 5), kDrawFilled);
    drawTextSegoe(context, "PEAK / dBFS", CRect(L + 42, B - 51, R - 42, B - 36), 9, CColor(74, 54, 28, 255),
                  kBoldFace, kCenterText);
    drawTextSegoe(context, look.text, CRect(L + 35, B - 21, R - 35, B - 6), 9,
                  look.red ? CColor(165, 42, 24, 255) : CColor(74, 54, 28, 255), kNormalFace, kCenterText);
    // A faint white band near the top of the dial, drawn last over the needle.
    context->setFillColor(CColor(255, 255, 255, 30));
    context->drawRect(CRect(L + 7, T + 7, R - 7, T + 15), kDrawFilled);
}

void Meter::drawNeedleFace(CDrawContext* context)
{
    const CRect& r = getViewSize();
    const double L = r.left, T = r.top, R = r.right, B = r.bottom;
    drawRoundedBox(context, r, CColor(7, 9, 9, 255), CColor(102, 106, 101, 255), 5);
    if (CGraphicsPath* dial = context->createGraphicsPath()) {
        dial->addRoundRect(CRect(L + 7, T + 7, R - 7, B - 7), 3);
        if (CGradient* gradient =
                CGradient::create(0.0, 1.0, CColor(247, 214, 153, 255), CColor(199, 146, 69, 255))) {
            context->fillLinearGradient(dial, *gradient, CPoint(L + 7, T + 7), CPoint(R - 7, B - 7), false,
                                        nullptr);
            gradient->forget();
        }
        dial->forget();
    }

    const double cx = (L + R) / 2.0;
    const double cy = B - 25;
    // Maps a sweep position and a radius to a point about the pivot. Position 0 is at -147 degrees
    // (upper left) and position 1 is at -33 degrees (upper right).
    auto at = [&](double p, double radius) {
        const double a = MS::needleAngle(p);
        return CPoint(cx + radius * std::cos(a), cy + radius * std::sin(a));
    };

    // 61 steps of 1/60 draw the arc at radius 77, with a short tick at every even step. Steps past
    // 50 (the last sixth, above 0 dBFS on the scale) are red.
    for (int i = 0; i <= 60; ++i) {
        const double p = i / 60.0;
        context->setFrameColor(i <= 50 ? CColor(89, 60, 31, 255) : CColor(156, 51, 26, 255));
        context->setLineWidth(0.7);
        if (i > 0) context->drawLine(at((i - 1) / 60.0, 77), at(p, 77));
        if (i % 2 == 0) context->drawLine(at(p, 77), at(p, 73));
    }
    // The marks sit at j/6, the breakpoints of scalePosition, so each label falls where its dB
    // value maps.
    static const char* const kMarks[7] = {"-60", "-36", "-24", "-12", "-6", "0", "+6"};
    for (int j = 0; j <= 6; ++j) {
        const double p = j / 6.0;
        context->setFrameColor(j < 5 ? CColor(61, 48, 30, 255) : CColor(153, 48, 25, 255));
        context->setLineWidth(1);
        const CPoint outer = at(p, 77);
        context->drawLine(outer, at(p, 67));
        auto* font = new CFontDesc("Segoe UI", 9, kNormalFace);
        context->setFont(font, 0, -1);
        context->setFontColor(CColor(68, 47, 27, 255));
        // The label box is 26 px wide and sits 2 to 18 px above the outer end of its mark.
        context->drawString(kMarks[j], CRect(outer.x - 13, outer.y - 18, outer.x + 13, outer.y - 2),
                            kCenterText, true);
        font->forget();
    }
}

} // namespace Rack

/*
 * Paints the editor's fixed background. It lays down a solid fill, then the embedded faceplate
 * bitmap scaled to the editor size, then captions, section boxes and four band panels.
 * Faceplate::draw hands paint to drawThroughLayer along with the view's layer member rather than
 * painting directly. paintFaceplateBackground first stretches the whole bitmap. It then redraws a
 * left and a right edge strip in five vertical bands, so the rows that hold screws scale equally
 * in both directions. The bitmap resource is registered once per program, and each Faceplate holds
 * its own CBitmap, released in its destructor.
 */
#include "editor/controls/RackFaceplate.h"

#include "editor/controls/ControlSupport.h"
#include "editor/controls/FaceplateImage.h"
#include "editor/BandStrips.h"
#include "editor/ViewSizes.h"

#include "core/model/ParameterTable.h"
#include "core/model/PluginIdentity.h"

#include "viewframework/CDrawContext.h"
#include "viewframework/CFontDesc.h"
#include "viewframework/CGraphicsPath.h"
#include "viewframework/CGraphicsTransform.h"
#include "viewframework/DrawingHelpers.h"
#include "viewframework/LayerDrawing.h"

#include <cstdio>
#include <string>

using namespace VSTGUI;
using Larkvane::toColor;

namespace Rack {
namespace {

// Width in source pixels of each edge strip, used both for the right strip's source x and for the
// rectangle drawn.
constexpr double kStripWidth = 58;

// Creates a Segoe UI font for this one string and releases it after drawing, so each call can use
// its own size and style.
void drawOwnFontText(CDrawContext* context, const char* text, const CRect& rect, double size, int32_t style,
                     const CColor& color, CHoriTxtAlign align)
{
    auto* font = new CFontDesc("Segoe UI", size, style);
    context->setFont(font, 0, -1);
    context->setFontColor(color);
    context->drawString(text, rect, align, true);
    font->forget();
}

} // namespace

void paintFaceplateBackground(CDrawContext* context, CBitmap* bitmap)
{
    if (bitmap == nullptr) return;
    const double W = bitmap->getWidth();
    const double H = bitmap->getHeight();
    // The negated tests also reject NaN sizes, so an empty or unloaded bitmap draws nothing.
    if (!(W > 0) || !(H > 0)) return;
    const double sx = Larkvane::kEditorWidth / W;
    const double sy = Larkvane::kEditorHeight / H;
    {
        // The block scope pops this transform before the strip passes push their own.
        CDrawContext::Transform whole(*context, CGraphicsTransform().scale(sx, sy).translate(0, 0));
        bitmap->draw(context, CRect(0, 0, W, H), CPoint(0, 0), 1.0f);
    }
    // Source rows 65..129 and 837..901 hold the screws: those bands scale by
    // sx both ways so the screws stay round, the rest stretches around them.
    const double S[6] = {0, 65, 129, 837, 901, H};
    // The screw centres, source rows 97 and 869, land at 97*sy and 869*sy. Each 64-row screw band
    // becomes 64*sx tall around its centre, and the other three bands fill the gaps between.
    const double D[6] = {0,
                         97 * sy - 32 * sx,
                         97 * sy + 32 * sx,
                         869 * sy - 32 * sx,
                         869 * sy + 32 * sx,
                         double(Larkvane::kEditorHeight)};
    // x0 is the strip's source x: 0 for the left strip and W - kStripWidth for the right.
    for (double x0 : {0.0, W - kStripWidth}) {
        for (int j = 0; j < 5; ++j) {
            // Vertical scale of band j. For the screw bands this is 64*sx / 64 = sx, which matches
            // the horizontal scale.
            const double m22 = (D[j + 1] - D[j]) / (S[j + 1] - S[j]);
            // The matrix scales x by sx and y by m22 and moves the origin to the strip's
            // destination column and band top. The source rectangle starts at (x0, S[j]) through
            // the draw offset.
            CDrawContext::Transform strip(*context, CGraphicsTransform(sx, 0, 0, m22, x0 * sx, D[j]));
            bitmap->draw(context, CRect(0, 0, kStripWidth, S[j + 1] - S[j]), CPoint(x0, S[j]), 1.0f);
        }
    }
}

Faceplate::Faceplate(const CRect& size) : CView(size)
{
    // The embedded image is registered once as resource 101, as the bitmap
    // names it.
    static const bool registered = CBitmap::registerStaticBitmapResource(
        Larkvane::kFaceplateResourceId, Larkvane::faceplatePngData(), Larkvane::faceplatePngSize());
    (void)registered;
    background = new CBitmap(CResourceDescription(Larkvane::kFaceplateResourceId));
    setMouseEnabled(false);
}

Faceplate::~Faceplate()
{
    if (background != nullptr) background->forget();
}

void Faceplate::draw(CDrawContext* context)
{
    drawThroughLayer(context, layer, getViewSize(), [this](CDrawContext* c) { paint(c); });
    setDirty(false);
}

void Faceplate::paint(CDrawContext* context)
{
    const CColor text = toColor(Larkvane::kTextColor);
    const CColor label = toColor(Larkvane::kLabelColor);
    context->setDrawMode(kAntiAliasing);
    context->setFillColor(CColor(24, 26, 27, 255));
    // The opaque fill keeps isOpaque true even when the bitmap is null and paints nothing.
    context->drawRect(getViewSize(), kDrawFilled);
    paintFaceplateBackground(context, background);

    drawTextSegoe(context, Larkvane::PluginIdentity::kProduct, CRect(76, 23, 350, 58), 29, text, kBoldFace,
                  kLeftText);
    // Built on the first paint and kept for later ones.
    static const std::string vendorLine =
        std::string(Larkvane::PluginIdentity::kVendorCapitals) + "   /   MULTIBAND DISTORTION + COMPRESSION";
    drawTextSegoe(context, vendorLine.c_str(), CRect(78, 59, 350, 76), 10, label, kNormalFace, kLeftText);
    drawRoundedBox(context, CRect(365, 24, 854, 85), CColor(13, 17, 18, 160), CColor(77, 84, 83, 255), 5);
    drawTextSegoe(context, "PRESET", CRect(381, 29, 650, 46), 9, label, kNormalFace, kLeftText);
    drawTextSegoe(context, "STEREO LINK", CRect(859, 31, 993, 48), 10, label, kNormalFace, kCenterText);
    context->setFillColor(CColor(118, 202, 163, 255));
    context->drawEllipse(CRect(919, 56, 925, 62), kDrawFilled);
    drawTextSegoe(context, "LR 24 dB/oct", CRect(934, 50, 1008, 68), 9, label, kNormalFace, kLeftText);
    drawRoundedBox(context, CRect(59, 96, 1141, 368), CColor(13, 16, 17, 115), CColor(79, 82, 81, 255), 6);
    drawTextSegoe(context, "CROSSOVER NETWORK", CRect(77, 101, 657, 120), 10, label, kNormalFace, kLeftText);
    // The literal is split after the last escape so that "90" stays text and isn't read as further
    // hex digits of that escape.
    drawTextSegoe(context,
                  "OUT  \xC2\xB7  \xE2\x88\x92"
                  "90 / +6 dBFS",
                  CRect(465, 101, 656, 120), 9, label, kNormalFace, kRightText);
    drawTextSegoe(context, "INPUT", CRect(698, 101, 898, 120), 10, text, kBoldFace, kCenterText);
    drawTextSegoe(context, "OUTPUT", CRect(920, 101, 1120, 120), 10, text, kBoldFace, kCenterText);

    static const char* const kBandNames[Larkvane::kNumBands] = {"LOW", "LOW MID", "HIGH MID", "HIGH"};
    for (int b = 0; b < Larkvane::kNumBands; ++b) {
        const double x = Larkvane::bandStripLeft(b);
        const CColor band = toColor(Larkvane::kBandColors[b]);
        // If the round-rect path can't be created, the panel fill and border are skipped, but the
        // band's line and texts are still drawn.
        if (CGraphicsPath* panel = context->createRoundRectGraphicsPath(CRect(x, 383, x + 260, 908), 5)) {
            context->setFillColor(CColor(14, 16, 18, 115));
            context->drawGraphicsPath(panel, kPathFilled, nullptr);
            context->setLineWidth(1);
            context->setFrameColor(CColor(75, 79, 78, 255));
            context->drawGraphicsPath(panel, kPathStroked, nullptr);
            panel->forget();
        }
        context->setFrameColor(band);
        context->setLineWidth(2);
        // A 2 px line in the band colour runs along the panel's top edge, inset 15 px at each end.
        context->drawLine(CPoint(x + 15, 384), CPoint(x + 245, 384));
        char number[8];
        // Gives "01" to "04" for the four bands.
        std::snprintf(number, sizeof number, "0%d", b + 1);
        drawOwnFontText(context, number, CRect(x + 14, 396, x + 45, 420), 18, kBoldFace, band, kLeftText);
        drawOwnFontText(context, kBandNames[b], CRect(x + 54, 397, x + 176, 419), 13, kBoldFace, text,
                        kLeftText);
        drawOwnFontText(context, "GR", CRect(x + 211, 398, x + 246, 418), 9, kNormalFace, label, kCenterText);
    }
}

} // namespace Rack

/*
 * Draws the crossover display and lets the user drag its three crossover handles. draw paints the
 * backdrop and each band's response curve through the layers held in backdropLayer and
 * responseLayers. It clears those layers whenever crossoverHz differs from layerCrossoverHz, the
 * copy they were drawn for; the spectrum and the handles are painted on every draw. A press picks
 * a handle, points the control's tag at that crossover's parameter and opens an edit. Each move
 * turns x back into a frequency and reports it through valueChanged. Release, cancel, a new press
 * or removal close the edit through endDrag, so each beginEdit gets exactly one endEdit.
 */
#include "editor/controls/FilterView.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/model/ParameterTable.h"
#include "editor/controls/FilterGeometry.h"
#include "viewframework/CDrawContext.h"
#include "viewframework/CFontDesc.h"
#include "viewframework/CGraphicsPath.h"
#include "viewframework/LayerDrawing.h"

using namespace VSTGUI;

namespace {

// The five mouse-button bits; left plus any other button does not count as a left press.
constexpr int32_t kMouseButtonMask = kLButton | kMButton | kRButton | kButton4 | kButton5;
// Handle c always maps to parameter id kFirstCrossoverTag + c, in setCrossover and in onMouseDown
// alike.
constexpr int32_t kFirstCrossoverTag = Larkvane::kCrossover1Id;

const CColor kBackgroundColor(8, 16, 18, 255);
const CColor kLevelGridColor(39, 54, 55, 255);
const CColor kFrequencyGridColor(25, 39, 41, 255);
const CColor kFrequencyLabelColor(137, 156, 177, 255);
// The spectrum colours are translucent so the grid and band tints show through.
const CColor kSpectrumLineColor(207, 215, 216, 145);
const CColor kSpectrumFillColor(200, 209, 211, 55);

struct BandLook {
    const char* label;
    CColor color;
};
// Band order 0 to 3 matches band indexes, and handle c takes the colour of band c.
const BandLook kBands[Larkvane::kNumBands] = {
    {"LOW", CColor(95, 195, 243, 255)},
    {"LOW MID", CColor(116, 212, 177, 255)},
    {"HIGH MID", CColor(232, 187, 106, 255)},
    {"HIGH", CColor(187, 153, 235, 255)},
};

struct GridLine {
    double hz;
    const char* label;
};
// On a full-width axis, 20 and 20k fall exactly on the two axis ends.
const GridLine kFrequencyGrid[10] = {
    {20, "20"},   {50, "50"},   {100, "100"}, {200, "200"},   {500, "500"},
    {1000, "1k"}, {2000, "2k"}, {5000, "5k"}, {10000, "10k"}, {20000, "20k"},
};

// The one "Tahoma" 10 font of every crossover display, made on first use.
CFontDesc* sharedFont()
{
    // call_once creates the font only once, even if several displays draw at the same moment. The
    // static keeps its reference for the rest of the process, and callers get a pointer that does
    // not own it.
    static std::once_flag once;
    static SharedPointer<CFontDesc> font;
    std::call_once(once, [] { font = makeOwned<CFontDesc>("Tahoma", 10); });
    return font;
}

// A geometry is rebuilt from the current rectangle on each call, so a moved or resized view maps
// correctly.
Larkvane::FilterGeometry geometryOf(const CRect& r)
{
    return Larkvane::FilterGeometry{r.left, r.top, r.right, r.bottom};
}

bool leftButtonOnly(const CButtonState& buttons)
{
    return (buttons.getButtonState() & kMouseButtonMask) == kLButton;
}

// Takes the colour by value, so the shared constants stay unchanged.
CColor withAlpha(CColor color, uint8_t alpha)
{
    color.alpha = alpha;
    return color;
}

} // namespace

FilterView::FilterView(const CRect& size, IControlListener* listener)
    : CControl(size, listener, kFirstCrossoverTag, nullptr)
{
    // The floor maps to bottom - 25, so an empty spectrum draws as a flat line on the bottom edge.
    for (float& level : spectrumLevels) level = Larkvane::kSpectrumFloorDb;
}

FilterView::~FilterView() = default;

CView* FilterView::newCopy() const { return new FilterView(*this); }

double FilterView::frequencyToX(double hz) const { return geometryOf(getViewSize()).frequencyToX(hz); }

double FilterView::xToFrequency(double x) const { return geometryOf(getViewSize()).xToFrequency(x); }

void FilterView::setCrossover(int32_t index, double normalized)
{
    // The unsigned cast makes negative indexes huge, so one test rejects both -1 and 3.
    if (static_cast<uint32_t>(index) > 2u) return;
    // invalid schedules a redraw; draw then sees that crossoverHz changed and clears the cached
    // layers.
    crossoverHz[index] = Larkvane::normalizedToPlain(kFirstCrossoverTag + index, normalized);
    invalid();
}

bool FilterView::setSpectrum(const float (&levels)[kSpectrumBands])
{
    // The comparison is bitwise. Identical levels cause no redraw, and the return value tells the
    // caller whether a redraw was requested.
    if (std::memcmp(levels, spectrumLevels, sizeof spectrumLevels) == 0) return false;
    std::memcpy(spectrumLevels, levels, sizeof spectrumLevels);
    invalid();
    return true;
}

void FilterView::draw(CDrawContext* context)
{
    const CRect view = getViewSize();
    context->setDrawMode(kAntiAliasing);
    // For example, a view 32 wide or 71 tall fails usable and gets only the background.
    if (!geometryOf(view).usable()) {
        // Too small for the axis and the responses: the background alone.
        context->setFillColor(kBackgroundColor);
        context->drawRect(view, kDrawFilled);
        setDirty(false);
        return;
    }
    // The backdrop and every response curve depend on the crossover positions. When any frequency
    // differs from the one they were drawn with, all the layers are dropped and the new
    // frequencies are recorded.
    if (std::memcmp(layerCrossoverHz, crossoverHz, sizeof crossoverHz) != 0) {
        backdropLayer = nullptr;
        for (auto& layer : responseLayers) layer = nullptr;
        std::memcpy(layerCrossoverHz, crossoverHz, sizeof crossoverHz);
    }
    // Stacking order, bottom to top: backdrop, live spectrum, response curves, handles.
    drawThroughLayer(context, backdropLayer, view, [this](CDrawContext* c) { drawBackdrop(c); });
    drawSpectrum(context);
    for (int band = 0; band < Larkvane::kNumBands; ++band)
        drawThroughLayer(
            context, responseLayers[band], view, [this, band](CDrawContext* c) { drawResponse(c, band); },
            true);
    drawHandles(context);
    setDirty(false);
}

void FilterView::drawBackdrop(CDrawContext* context)
{
    const CRect view = getViewSize();
    const Larkvane::FilterGeometry g = geometryOf(view);
    const double l = view.left, t = view.top, r = view.right, b = view.bottom;
    context->setDrawMode(kAntiAliasing);
    context->setFillColor(kBackgroundColor);
    context->drawRect(view, kDrawFilled);
    context->setFont(sharedFont(), 0, -1);
    // Bands and their labels.
    const double edges[Larkvane::kNumBands + 1] = {l + 16.0, g.frequencyToX(crossoverHz[0]),
                                                   g.frequencyToX(crossoverHz[1]),
                                                   g.frequencyToX(crossoverHz[2]), r - 16.0};
    for (int i = 0; i < Larkvane::kNumBands; ++i) {
        // Alpha 20 gives each band a faint tint behind the curves.
        context->setFillColor(withAlpha(kBands[i].color, 20));
        context->drawRect(CRect(edges[i], t + 12.0, edges[i + 1], b - 25.0), kDrawFilled);
        context->setFontColor(kBands[i].color);
        context->drawString(kBands[i].label, CRect(edges[i], t + 10.0, edges[i + 1], t + 28.0), kCenterText,
                            true);
    }
    // Level grid: three lines between the top and bottom of the level range.
    context->setLineWidth(1.0);
    context->setFrameColor(kLevelGridColor);
    for (int k = 1; k <= 3; ++k) {
        // For a height of 300 the lines lie at t + 94.75, t + 153.5 and t + 212.25.
        const double y = t + 36.0 + (g.height() - 65.0) * k * 0.25;
        context->drawLine(CPoint(l + 16.0, y), CPoint(r - 16.0, y));
    }
    // Frequency grid with labels.
    for (const GridLine& line : kFrequencyGrid) {
        const double x = g.frequencyToX(line.hz);
        context->setFrameColor(kFrequencyGridColor);
        context->drawLine(CPoint(x, t + 32.0), CPoint(x, b - 25.0));
        context->setFontColor(kFrequencyLabelColor);
        // Each label is centred in a 34-pixel box under its line, below the plotting area.
        context->drawString(line.label, CRect(x - 17.0, b - 21.0, x + 17.0, b - 3.0), kCenterText, true);
    }
}

void FilterView::drawSpectrum(CDrawContext* context)
{
    const CRect view = getViewSize();
    const Larkvane::FilterGeometry g = geometryOf(view);
    const double l = view.left, r = view.right, b = view.bottom;
    // The outline segment by segment, under a translucent filled area.
    SharedPointer<CGraphicsPath> path{context->createGraphicsPath(), false};
    // If no path can be made, only the spectrum is missing from this frame; draw goes on with the
    // curves and handles.
    if (!path) return;
    const double yBottom = b - 25.0;
    // The path starts and ends on the bottom line, so closing it fills the area under the curve.
    path->beginSubpath(CPoint(l + 16.0, yBottom));
    context->setLineWidth(0.8);
    context->setFrameColor(kSpectrumLineColor);
    CPoint previous;
    for (int k = 0; k < kSpectrumBands; ++k) {
        // The 256 levels are spread evenly across the axis: k = 0 at left + 16 and k = 255 at
        // right - 16.
        const CPoint point(l + 16.0 + (g.width() - 32.0) * k / 255.0, g.spectrumY(spectrumLevels[k]));
        path->addLine(point);
        // The outline is stroked segment by segment here, apart from the path, which only gets
        // filled.
        if (k > 0) context->drawLine(previous, point);
        previous = point;
    }
    path->addLine(CPoint(r - 16.0, yBottom));
    path->closeSubpath();
    context->setFillColor(kSpectrumFillColor);
    context->drawGraphicsPath(path, CDrawContext::kPathFilled);
}

void FilterView::drawResponse(CDrawContext* context, int band)
{
    const CRect view = getViewSize();
    const Larkvane::FilterGeometry g = geometryOf(view);
    const double l = view.left;
    context->setDrawMode(kAntiAliasing);
    // Two points per pixel of the axis.
    const double axis = g.width() - 32.0;
    // For an axis of 400 pixels this gives 800 segments and 801 points. usable keeps the axis
    // above 0, so points is at least 1 and the division below never divides by zero.
    const int32_t points = static_cast<int32_t>(std::ceil(axis * 2.0));
    SharedPointer<CGraphicsPath> path(context->createGraphicsPath(), false);
    if (!path) return;
    context->setFrameColor(kBands[band].color);
    context->setLineWidth(2.0);
    for (int32_t j = 0; j <= points; ++j) {
        const double x = l + 16.0 + axis * j / points;
        const double hz = g.xToFrequency(x);
        // Each x goes back to its frequency, then to that band's gain, then to a y between top +
        // 42 (gain 1) and bottom - 29 (gain 0).
        const CPoint point(x, g.responseY(Larkvane::bandResponse(band, hz, crossoverHz)));
        if (j == 0)
            path->beginSubpath(point);
        else
            path->addLine(point);
    }
    context->drawGraphicsPath(path, CDrawContext::kPathStroked);
}

void FilterView::drawHandles(CDrawContext* context)
{
    const CRect view = getViewSize();
    const Larkvane::FilterGeometry g = geometryOf(view);
    const double t = view.top, b = view.bottom;
    // In the colour of the band below each crossover.
    for (int c = 0; c < 3; ++c) {
        const double x = g.frequencyToX(crossoverHz[c]);
        context->setFrameColor(kBands[c].color);
        context->setLineWidth(1.2);
        context->drawLine(CPoint(x, t + 30.0), CPoint(x, b - 25.0));
        context->setFillColor(kBands[c].color);
        // A 10-pixel dot at the top of each handle line marks where to grab it.
        context->drawEllipse(CRect(x - 5.0, t + 30.0, x + 5.0, t + 40.0), kDrawFilled);
    }
}

CMouseEventResult FilterView::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    // Presses with other buttons, or with left plus another, go to other handlers.
    if (!leftButtonOnly(buttons)) return kMouseEventNotHandled;
    // A press while a drag is still open (its release never came) ends that edit first.
    endDrag();
    const Larkvane::FilterGeometry g = geometryOf(getViewSize());
    // On a view too small to use, no handle is picked and no edit is opened.
    if (!g.usable()) return kMouseEventNotHandled;
    const double handleX[3] = {g.frequencyToX(crossoverHz[0]), g.frequencyToX(crossoverHz[1]),
                               g.frequencyToX(crossoverHz[2])};
    activeHandle = Larkvane::pickHandle(where.x, handleX);
    if (activeHandle < 0) return kMouseEventNotHandled;
    // The tag is retargeted so that setValue, beginEdit, valueChanged and endEdit all refer to the
    // grabbed crossover's parameter. setValue loads that parameter's current value, not the value
    // left over from the previously dragged handle.
    setTag(kFirstCrossoverTag + activeHandle);
    setValue(static_cast<float>(Larkvane::plainToNormalized(getTag(), crossoverHz[activeHandle])));
    beginEdit();
    return kMouseEventHandled;
}

CMouseEventResult FilterView::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    // Moves with no drag open, or without the left button alone, are ignored.
    if (activeHandle < 0 || !leftButtonOnly(buttons)) return kMouseEventNotHandled;
    const Larkvane::FilterGeometry g = geometryOf(getViewSize());
    // A NaN position or an unusable view swallows the move and changes nothing.
    if (!g.usable() || !std::isfinite(where.x)) return kMouseEventHandled;
    // The frequency goes to a normalized value and back, so crossoverHz holds the frequency the
    // parameter table gives for the value just reported. Example: x at the axis midpoint asks for
    // about 632 Hz.
    const double normalized = Larkvane::plainToNormalized(getTag(), g.xToFrequency(where.x));
    setValue(static_cast<float>(normalized));
    crossoverHz[activeHandle] = Larkvane::normalizedToPlain(getTag(), normalized);
    // The listener hears the new value; invalid redraws, and the frequency change makes draw
    // rebuild the layers.
    valueChanged();
    invalid();
    return kMouseEventHandled;
}

bool FilterView::endDrag()
{
    // Returns whether an edit was open. A second call does nothing, so release, cancel, a new
    // press and removal never call endEdit twice.
    if (activeHandle < 0) return false;
    // The field is cleared first, so activeHandle already reads -1 while endEdit runs.
    activeHandle = -1;
    endEdit();
    return true;
}

CMouseEventResult FilterView::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    // A release is always reported as handled, even when no drag was open.
    endDrag();
    return kMouseEventHandled;
}

CMouseEventResult FilterView::onMouseCancel()
{
    endDrag();
    return kMouseEventHandled;
}

bool FilterView::removed(CView* parent)
{
    // A view removed in the middle of a drag still closes its edit before the base class detaches
    // it.
    endDrag();
    return CControl::removed(parent);
}

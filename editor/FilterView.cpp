/*
 * Maps the crossover display's frequencies to x positions and back, stores crossover frequencies
 * pushed in from parameters, and draws a filled background.
 */
#include "editor/FilterView.h"

#include "core/model/ParameterTable.h"

#include "viewframework/CDrawContext.h"

#include <cmath>

using namespace VSTGUI;

FilterView::FilterView(const CRect& size, IControlListener* listener)
    : CControl(size, listener, Larkvane::kCrossover1Id, nullptr)
{
    // -90 dB is the spectrum floor, so the spectrum starts flat at the bottom.
    for (float& level : spectrumLevels) level = -90.0f;
}

double FilterView::frequencyToX(double hz) const
{
    const CRect& r = getViewSize();
    // With a view 432 wide the axis is 400 pixels: 20 Hz lands at left + 16, 20 kHz at left + 416,
    // and about 632 Hz (20 times the square root of 1000) at left + 216.
    return r.left + 16 + (r.getWidth() - 32) * std::log(hz / 20.0) / std::log(1000.0);
}

double FilterView::xToFrequency(double x) const
{
    const CRect& r = getViewSize();
    return 20.0 * std::pow(1000.0, (x - r.left - 16) / (r.getWidth() - 32));
}

void FilterView::setCrossover(int32_t index, double normalized)
{
    // The unsigned cast turns negative indexes into huge values, so one comparison rejects both -1
    // and 3.
    if (static_cast<uint32_t>(index) > 2) return;
    crossoverHz[index] = Larkvane::normalizedToPlain(Larkvane::kCrossover1Id + index, normalized);
    invalid();
}

void FilterView::draw(CDrawContext* context)
{
    context->setDrawMode(kAntiAliasing);
    context->setFillColor(CColor(8, 16, 18, 255));
    context->drawRect(getViewSize(), kDrawFilled);
    setDirty(false);
}

#pragma once
#include <cstdint>

#include "core/model/ParameterTable.h"
#include "viewframework/CControl.h"
#include "viewframework/CLayer.h"

// The crossover display: the four bands on a logarithmic axis from 20 Hz to
// 20 kHz, the live output spectrum, each band's response and one handle per
// crossover. Dragging a handle edits crossover parameter 4, 5 or 6 as one
// gesture; the control's tag names the parameter being dragged.
// User-interface thread only.
class FilterView : public VSTGUI::CControl {
public:
    FilterView(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener);
    ~FilterView() override;

    VSTGUI::CView* newCopy() const override;
    void draw(VSTGUI::CDrawContext* context) override;
    // Its background fills the whole view.
    bool isOpaque() const override { return true; }
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where,
                                          const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where,
                                           const VSTGUI::CButtonState& buttons) override;
    // A drag that ends other than by a release still ends its edit.
    VSTGUI::CMouseEventResult onMouseCancel() override;
    bool removed(VSTGUI::CView* parent) override;

    // Horizontal position of a frequency and back, on the current view rectangle; unclamped.
    double frequencyToX(double hz) const;
    double xToFrequency(double x) const;

    // Shows crossover `index` (0..2; anything else is ignored) at the frequency
    // of its normalised parameter value. The control's value and tag stay.
    void setCrossover(int32_t index, double normalized);

    static constexpr int32_t kSpectrumBands = 256;
    // Takes the 256 levels and asks for a redraw of the spectrum when any of
    // them differs from those held; true when they differed.
    bool setSpectrum(const float (&levels)[kSpectrumBands]);

    double crossoverHz[Larkvane::kNumCrossovers] = {150.0, 1000.0, 6000.0};
    int32_t activeHandle = -1;
    // Levels in dB, band k centred on 20 * 1000^(k / 255) Hz; written by the
    // editor's idle tick, never by the view.
    float spectrumLevels[kSpectrumBands];

private:
    bool endDrag();
    // What lies under the spectrum (background, bands and their labels, the
    // grids) and the band responses over it change only with the crossovers
    // and the view's size or zoom: they are drawn into layers and copied
    // from there.
    void drawBackdrop(VSTGUI::CDrawContext* context);
    void drawSpectrum(VSTGUI::CDrawContext* context);
    void drawResponse(VSTGUI::CDrawContext* context, int band);
    void drawHandles(VSTGUI::CDrawContext* context);
    // One layer per response: each is composited exactly as its stroke
    // would be, where one layer for all four would blend their crossings
    // with other rounding.
    VSTGUI::SharedPointer<VSTGUI::CLayer> backdropLayer, responseLayers[Larkvane::kNumBands];
    double layerCrossoverHz[Larkvane::kNumCrossovers] = {0, 0, 0}; // the crossovers the layers show
};

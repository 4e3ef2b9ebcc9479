#pragma once
#include "viewframework/CColor.h"
#include "viewframework/CControl.h"

// The crossover display: bands on a logarithmic 20 Hz to 20 kHz axis, the
// live output spectrum and one handle per crossover frequency. The editor
// pushes crossover changes in with setCrossover and copies the spectrum into
// spectrumLevels on every idle tick.
class FilterView : public VSTGUI::CControl {
public:
    static constexpr int kSpectrumBands = 256;

    FilterView(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener);
    FilterView(const FilterView& other) = default;

    void draw(VSTGUI::CDrawContext* context) override;

    double frequencyToX(double hz) const;
    double xToFrequency(double x) const;
    // index 0..2 (anything else is ignored); sets the displayed frequency.
    void setCrossover(int32_t index, double normalized);

    VSTGUI::CView* newCopy() const override { return new FilterView(*this); }

    double crossoverHz[3] = {150.0, 1000.0, 6000.0};
    int32_t activeHandle = -1;
    float spectrumLevels[kSpectrumBands];
};

#pragma once
#include "viewframework/CColor.h"
#include "viewframework/CControl.h"

namespace Rack {

// Display of a read-only meter parameter. Mode 0: needle peak meter in dBFS;
// any other mode: 24-segment gain-reduction bar. No listener, no mouse.
class Meter : public VSTGUI::CControl {
public:
    Meter(const VSTGUI::CRect& size, int32_t tag, uint8_t mode, const VSTGUI::CColor& color);
    Meter(const Meter& other) = default;

    void draw(VSTGUI::CDrawContext* context) override;
    // Stores the value and always asks for a redraw of the whole meter.
    void setValue(float value) override;

    VSTGUI::CView* newCopy() const override { return new Meter(*this); }

    uint8_t mode;
    VSTGUI::CColor color;

private:
    void drawBar(VSTGUI::CDrawContext* context);
    void drawNeedle(VSTGUI::CDrawContext* context);
};

} // namespace Rack

#pragma once
#include "viewframework/CColor.h"
#include "viewframework/CControl.h"
#include "viewframework/CLayer.h"

namespace Rack {

// Display of a read-only meter parameter. Mode 0: needle peak meter in dBFS;
// any other mode: 24-segment gain-reduction bar. No listener, no mouse.
class Meter : public VSTGUI::CControl {
public:
    Meter(const VSTGUI::CRect& size, int32_t tag, uint8_t mode, const VSTGUI::CColor& color);
    Meter(const Meter& other) = default;

    void draw(VSTGUI::CDrawContext* context) override;
    // Stores the value; asks for a redraw of the meter only when what it
    // shows changes (lit segments or text of the bar, needle angle or
    // reading of the needle meter).
    void setValue(float value) override;

    VSTGUI::CView* newCopy() const override { return new Meter(*this); }

    uint8_t mode;
    VSTGUI::CColor color;

    // What a value shows: everything the drawing takes from it.
    struct Look {
        int lit = 0;        // bar: lit segments
        double angle = 0;   // needle: angle in radians
        bool red = false;   // needle: reading at or above 0 dBFS
        char text[24] = {}; // bar: "-12.3 dB"; needle: "-12.3 dBFS" (fixedText, one decimal)
        bool operator==(const Look& other) const;
    };
    Look lookOf(float value) const;

private:
    void drawBar(VSTGUI::CDrawContext* context);
    void drawNeedle(VSTGUI::CDrawContext* context);
    // The needle meter's case, dial and scale over what lies beneath it.
    void drawNeedleFace(VSTGUI::CDrawContext* context);
    // The needle meter's face as it was last drawn over the faceplate: it
    // never changes, so it is copied from there at the same zoom.
    VSTGUI::SharedPointer<VSTGUI::CLayer> faceLayer;
};

} // namespace Rack

#pragma once
#include "viewframework/CBitmap.h"
#include "viewframework/CLayer.h"
#include "viewframework/CView.h"

namespace Rack {

// Draws the faceplate bitmap stretched to 1200 x 940 with its side strips
// redrawn so the screw bands keep their shape. Nothing for a null or empty
// bitmap.
void paintFaceplateBackground(VSTGUI::CDrawContext* context, VSTGUI::CBitmap* bitmap);

// The editor's background: solid fill, brushed-metal bitmap, captions,
// section boxes and band panels. Mouse-disabled; nothing changes at run time.
class Faceplate : public VSTGUI::CView {
public:
    explicit Faceplate(const VSTGUI::CRect& size);
    ~Faceplate() override;

    // Copies the faceplate from a layer painted once per zoom.
    void draw(VSTGUI::CDrawContext* context) override;
    // Paints the whole faceplate.
    void paint(VSTGUI::CDrawContext* context);
    // Its painting starts with an opaque fill of the whole view.
    bool isOpaque() const override { return true; }

    VSTGUI::CBitmap* background = nullptr; // owned reference; null when the image failed to load

private:
    VSTGUI::SharedPointer<VSTGUI::CLayer> layer; // the faceplate at the zoom last drawn
};

} // namespace Rack

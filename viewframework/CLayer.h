#pragma once
// Pixels of one rectangle of a surface, kept to be drawn again: either made
// transparent and drawn into, or taken as a copy of what the surface shows.
// A layer belongs to the transform it was made under and is drawn back only
// under that same transform, onto the same device pixels: what it draws is
// then exactly what drawing its content again would draw.

#include "CDrawContext.h"
#include "CGraphicsTransform.h"
#include "CRect.h"
#include "VSTGUIBase.h"

#include <memory>

namespace VSTGUI {

class CLayer : public CBaseObject {
public:
    struct Pixels; // backend image, private

    // `rect` in the coordinates of `transform` (those coordinates to device
    // pixels); `deviceRect` the whole device pixels it covers.
    CLayer(std::unique_ptr<Pixels> pixels, const CGraphicsTransform& transform, const CRect& rect,
           const CRect& deviceRect);
    ~CLayer() override;

    // True when the layer was made for `rect` under `transform`.
    bool fits(const CGraphicsTransform& t, const CRect& r) const { return t == transform && r == rect; }
    const CRect& getDeviceRect() const { return deviceRect; }
    // The part of the device rectangle that holds anything but transparent
    // pixels, once trimToContent has looked (the whole rectangle before):
    // drawing leaves out the rest, which would not change a pixel.
    const CRect& getContentRect() const { return contentRect; }
    void trimToContent();
    // A context drawing into the layer in the coordinates it was made for,
    // with the defaults of a fresh paint; the layer holds what was drawn once
    // the context is released.
    SharedPointer<CDrawContext> createDrawContext();
    // Bytes of pixel memory held.
    size_t byteSize() const;

    Pixels* pixels() const { return image.get(); }

private:
    std::unique_ptr<Pixels> image;
    CGraphicsTransform transform;
    CRect rect;
    CRect deviceRect;
    CRect contentRect;
};

} // namespace VSTGUI

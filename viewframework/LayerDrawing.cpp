/*
 * Paints seldom-changing content into a cached layer and composites it, rebuilding the layer only
 * when drawLayer rejects it.
 */
#include "LayerDrawing.h"

namespace VSTGUI {

void drawThroughLayer(CDrawContext* context, SharedPointer<CLayer>& layer, const CRect& rect,
                      const std::function<void(CDrawContext*)>& paint, bool trim)
{
    if (!context) return;
    // A true result means the cached layer fitted, and nothing is repainted.
    if (context->drawLayer(layer, rect)) return;
    layer = context->createLayer(rect);
    SharedPointer<CDrawContext> into = layer ? layer->createDrawContext() : nullptr;
    if (!into) {
        layer = nullptr;
        // Without a usable layer, painting goes straight to the target.
        paint(context);
        return;
    }
    paint(into);
    into = nullptr; // the layer holds the pixels once its context is released
    if (trim) layer->trimToContent();
    context->drawLayer(layer, rect);
}

} // namespace VSTGUI

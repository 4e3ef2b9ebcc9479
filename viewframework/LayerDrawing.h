#pragma once
// Drawing that changes seldom, kept in a layer and copied from there.

#include "CDrawContext.h"
#include "CLayer.h"

#include <functional>

namespace VSTGUI {

// Draws `rect` from `layer`. When the layer is missing or was made for
// another rectangle or transform, it is made anew and painted with `paint`
// (given a fresh context on the layer) first; when no layer can be made,
// `paint` draws on `context` itself and `layer` is left empty. With `trim`
// a new layer is trimmed to its content (for sparse drawing: one look at
// every pixel once, less to composite every time).
void drawThroughLayer(CDrawContext* context, SharedPointer<CLayer>& layer, const CRect& rect,
                      const std::function<void(CDrawContext*)>& paint, bool trim = false);

} // namespace VSTGUI

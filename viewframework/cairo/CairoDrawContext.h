#pragma once
// The cairo implementation of CDrawContext, drawing into an image surface.

#include "../CDrawContext.h"

#include <cairo.h>

namespace VSTGUI {

class CairoDrawContext : public CDrawContext {
public:
    explicit CairoDrawContext(cairo_surface_t* surface);
    // A context whose fresh state maps its coordinates through `base`.
    CairoDrawContext(cairo_surface_t* surface, const CGraphicsTransform& base);
    ~CairoDrawContext() override;

    bool isHealthy() const override;
    void recover() override;
    cairo_t* cairo() const { return cr; }

protected:
    void doLine(const CPoint& start, const CPoint& end) override;
    void doRect(const CRect& rect, CDrawStyle style) override;
    void doFillRects(const std::vector<CRect>& rects) override;
    void doEllipse(const CRect& rect, CDrawStyle style) override;
    void doString(UTF8StringPtr string, const CPoint& baselineStart, bool antialias) override;
    CCoord doStringWidth(UTF8StringPtr string) override;
    CCoord fontCapHeight() override;
    void doBitmap(CBitmap& bitmap, const CRect& dest, const CPoint& offset, float alpha) override;
    void doPath(const CGraphicsPath& path, PathDrawMode mode,
                const CGraphicsTransform& pathTransform) override;
    void doGradient(const CGraphicsPath& path, const CGradient& gradient, const CPoint& start,
                    const CPoint& end, bool evenOdd, const CGraphicsTransform& pathTransform) override;
    SharedPointer<CLayer> doCreateLayer(const CRect& rect, const CRect& deviceRect) override;
    SharedPointer<CLayer> doTakeLayer(const CRect& rect, const CRect& deviceRect) override;
    void doDrawLayer(const CLayer& layer) override;

private:
    // Saves cr, applies clip, transform and draw mode of the current state.
    void begin();
    void end();
    void setSource(const CColor& color);
    void stroke();
    void buildPath(const CGraphicsPath& path, bool simplify);
    cairo_surface_t* surface;
    cairo_t* cr;
    CRect appliedClip;        // the clip set on cr's outer saved state
    bool clipApplied = false; // whether there is one
};

} // namespace VSTGUI

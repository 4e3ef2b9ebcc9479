#pragma once
#include "CColor.h"
#include "CDrawDefs.h"
#include "CFontDesc.h"
#include "CGraphicsTransform.h"
#include "CRect.h"

#include <vector>

namespace VSTGUI {

class CBitmap;
class CGradient;
class CGraphicsPath;
class CLayer;

// Drawing surface of a paint. State (colours, line width, font, draw mode,
// clip, transform) lives here; backends implement the primitives in the
// transformed space they are given. Primitives with a non-finite coordinate,
// and everything drawn under a non-finite or singular transform, are skipped
// here, so one bad value never reaches a backend whose errors are sticky.
class CDrawContext : public CBaseObject {
public:
    using PathDrawMode = VSTGUI::PathDrawMode;
    static constexpr PathDrawMode kPathFilled = VSTGUI::kPathFilled;
    static constexpr PathDrawMode kPathFilledEvenOdd = VSTGUI::kPathFilledEvenOdd;
    static constexpr PathDrawMode kPathStroked = VSTGUI::kPathStroked;

    // Concatenates a transform for its lifetime: points go through t first,
    // then through the transform already in effect.
    class Transform {
    public:
        Transform(CDrawContext& context, const CGraphicsTransform& t);
        ~Transform();
        Transform(const Transform&) = delete;
        Transform& operator=(const Transform&) = delete;

    private:
        CDrawContext& context;
    };

    explicit CDrawContext(const CRect& surfaceRect);
    ~CDrawContext() override;

    void setDrawMode(CDrawMode mode);
    CDrawMode getDrawMode() const { return current.drawMode; }
    void setLineWidth(CCoord width);
    CCoord getLineWidth() const { return current.lineWidth; }
    void setFrameColor(const CColor& color) { current.frameColor = color; }
    CColor getFrameColor() const { return current.frameColor; }
    void setFillColor(const CColor& color) { current.fillColor = color; }
    CColor getFillColor() const { return current.fillColor; }
    void setFontColor(const CColor& color) { current.fontColor = color; }
    CColor getFontColor() const { return current.fontColor; }
    // size > 0 or style != -1 use a copy of the font with that size or style.
    void setFont(const CFontDesc* font, const CCoord& size = 0, const int32_t& style = -1);
    const CFontDesc* getFont() const { return current.font; }
    void setGlobalAlpha(float alpha);
    float getGlobalAlpha() const { return current.globalAlpha; }

    // Clip in the current coordinates; it never grows past the surface.
    void setClipRect(const CRect& clip);
    CRect& getClipRect(CRect& clip) const;
    void resetClipRect();

    void saveGlobalState();
    void restoreGlobalState();

    void drawLine(const CPoint& start, const CPoint& end);
    void drawRect(const CRect& rect, const CDrawStyle drawStyle = kDrawStroked);
    // Fills several rectangles with the fill colour in one pass; a pixel
    // that two of them share is filled once, so for rectangles apart from
    // one another this is drawRect for each. Non-finite ones are left out.
    void fillRects(const std::vector<CRect>& rects);
    void drawEllipse(const CRect& rect, const CDrawStyle drawStyle = kDrawStroked);
    // The rectangle form places the baseline at the vertical centre plus half
    // the font's cap height, aligns horizontally by the string width, and does
    // not clip to the rectangle.
    void drawString(UTF8StringPtr string, const CRect& rect, const CHoriTxtAlign hAlign = kCenterText,
                    bool antialias = true);
    void drawString(UTF8StringPtr string, const CPoint& baselineStart, bool antialias = true);
    CCoord getStringWidth(UTF8StringPtr string);
    void drawBitmap(CBitmap* bitmap, const CRect& dest, const CPoint& offset = CPoint(0, 0),
                    float alpha = 1.f);

    // A new path (one reference, the caller's), or null when the context has none.
    virtual CGraphicsPath* createGraphicsPath();
    CGraphicsPath* createRoundRectGraphicsPath(const CRect& rect, CCoord radius);
    void drawGraphicsPath(CGraphicsPath* path, PathDrawMode mode = kPathFilled,
                          CGraphicsTransform* t = nullptr);
    void fillLinearGradient(CGraphicsPath* path, const CGradient& gradient, const CPoint& startPoint,
                            const CPoint& endPoint, bool evenOdd = false, CGraphicsTransform* t = nullptr);

    // Layers (CLayer.h) of a rectangle in current coordinates: a transparent
    // one to draw into, or a copy of what the surface shows there (null
    // unless the clip holds all of the rectangle's pixels). Null when the
    // backend keeps no layers, or the rectangle does not lie on whole device
    // pixels inside the surface: the caller then draws directly.
    SharedPointer<CLayer> createLayer(const CRect& rect);
    SharedPointer<CLayer> takeLayer(const CRect& rect);
    // Composites the layer over the surface, within the clip; false, drawing
    // nothing, unless it was made for this rectangle under the current
    // transform.
    bool drawLayer(const CLayer* layer, const CRect& rect);
    // True when rect (current coordinates) lies on whole device pixels.
    bool onWholePixels(const CRect& rect) const { return !deviceRectOf(rect).isEmpty(); }

    const CGraphicsTransform& getCurrentTransform() const { return current.transform; }
    const CRect& getSurfaceRect() const { return surfaceRect; }

    // Puts the drawing state back to the defaults of a fresh paint (white
    // frame, black fill, white text, line width 1, aliased, "Segoe UI" 12,
    // alpha 1); keeps the clip, the transform and the saved-state stack.
    void resetDrawingState();
    size_t stateDepth() const { return stack.size(); }

    // False after the backend entered an error it cannot leave by itself;
    // recover() gives it a working state again (the pixels drawn so far stay).
    virtual bool isHealthy() const { return true; }
    virtual void recover() {}

    struct State {
        CDrawMode drawMode = kAliasing;
        CCoord lineWidth = 1;
        CColor frameColor = kWhiteCColor;
        CColor fillColor = kBlackCColor;
        CColor fontColor = kWhiteCColor;
        CFontDesc* font = nullptr; // one reference held
        float globalAlpha = 1.f;
        CRect clip;                   // in device (surface) coordinates
        CGraphicsTransform transform; // current coordinates to device
        int suppressed = 0;           // > 0 while a bad transform is in effect
    };
    const State& state() const { return current; }

protected:
    // Backend primitives; geometry is in current coordinates and the backend
    // applies state().transform. Called only with finite values.
    virtual void doLine(const CPoint& start, const CPoint& end) = 0;
    virtual void doRect(const CRect& rect, CDrawStyle style) = 0;
    // By default one filled doRect each.
    virtual void doFillRects(const std::vector<CRect>& rects);
    virtual void doEllipse(const CRect& rect, CDrawStyle style) = 0;
    virtual void doString(UTF8StringPtr string, const CPoint& baselineStart, bool antialias) = 0;
    virtual CCoord doStringWidth(UTF8StringPtr string) = 0;
    virtual CCoord fontCapHeight() = 0;
    virtual void doBitmap(CBitmap& bitmap, const CRect& dest, const CPoint& offset, float alpha) = 0;
    // Path geometry with the extra transform already folded into `pathTransform`
    // (path coordinates to current coordinates).
    virtual void doPath(const CGraphicsPath& path, PathDrawMode mode,
                        const CGraphicsTransform& pathTransform) = 0;
    virtual void doGradient(const CGraphicsPath& path, const CGradient& gradient, const CPoint& start,
                            const CPoint& end, bool evenOdd, const CGraphicsTransform& pathTransform) = 0;
    virtual SharedPointer<CLayer> doCreateLayer(const CRect& rect, const CRect& deviceRect);
    virtual SharedPointer<CLayer> doTakeLayer(const CRect& rect, const CRect& deviceRect);
    virtual void doDrawLayer(const CLayer& layer);
    // The transform of a fresh context (a layer's offset into its surface).
    void setBaseTransform(const CGraphicsTransform& t);
    virtual void stateChanged() {}

    bool drawingSuppressed() const { return current.suppressed > 0; }

private:
    // Whole device pixels under rect (current coordinates), within the surface.
    CRect deviceRectOf(const CRect& rect) const;
    void pushTransform(const CGraphicsTransform& t);
    void popTransform();
    CRect surfaceRect;
    State current;
    std::vector<State> stack;
    std::vector<State> transformStack;
};

} // namespace VSTGUI

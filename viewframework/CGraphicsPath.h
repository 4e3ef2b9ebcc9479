#pragma once
#include "CRect.h"
#include "VSTGUIBase.h"

#include <vector>

namespace VSTGUI {

// A device-independent path: a list of elements the draw context replays.
class CGraphicsPath : public CBaseObject {
public:
    // Kept small: curves sampled per pixel make paths of thousands of lines.
    struct Element {
        enum Type : int32_t { kBeginSubpath, kLine, kBezier, kRect, kRoundRect, kEllipse, kArc, kClose };
        Type type;
        bool clockwise; // arc direction on screen
        CPoint p1, p2;  // line end; bezier control points; rect/ellipse/arc bounds (top-left, bottom-right)
        CPoint p3;      // bezier end; round rect radius in x; arc start and end angles in degrees
        CRect rect() const { return CRect(p1.x, p1.y, p2.x, p2.y); }
        double radius() const { return p3.x; }
        double startAngle() const { return p3.x; }
        double endAngle() const { return p3.y; }
    };

    CGraphicsPath() = default;

    void beginSubpath(const CPoint& start);
    void addLine(const CPoint& to);
    void addBezierCurve(const CPoint& control1, const CPoint& control2, const CPoint& end);
    void addRect(const CRect& rect);
    // Radius 0 (or less) adds a plain rectangle.
    void addRoundRect(const CRect& rect, CCoord radius);
    void addEllipse(const CRect& rect);
    void addArc(const CRect& rect, double startAngle, double endAngle, bool clockwise);
    void closeSubpath();
    void addPath(const CGraphicsPath& path);

    const std::vector<Element>& getElements() const { return elements; }
    bool isEmpty() const { return elements.empty(); }
    CRect getBoundingBox() const;

private:
    std::vector<Element> elements;
};

} // namespace VSTGUI

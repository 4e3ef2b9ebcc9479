#pragma once
#include "CRect.h"
#include "VSTGUIBase.h"

#include <vector>

namespace VSTGUI {

// A device-independent path: a list of elements the draw context replays.
class CGraphicsPath : public CBaseObject {
public:
    struct Element {
        enum Type { kBeginSubpath, kLine, kBezier, kRect, kRoundRect, kEllipse, kArc, kClose };
        Type type;
        CPoint p1, p2, p3;           // line end / bezier control points and end
        CRect rect;                  // rect, round rect, ellipse and arc bounds
        double radius;               // round rect corner radius
        double startAngle, endAngle; // arc, degrees, clockwise on screen
        bool clockwise;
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

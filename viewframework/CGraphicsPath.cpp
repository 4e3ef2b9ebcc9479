/*
 * Records drawing commands as a flat list of elements; nothing is drawn here, and the list is read
 * back through getElements. Each add call stores one Element with only the fields of its type
 * filled in. addPath appends another path's list, and getBoundingBox derives a box from the stored
 * points and rectangles.
 */
#include "CGraphicsPath.h"

#include <algorithm>

namespace VSTGUI {

namespace {
// The {} zeroes every field, so points, rect, radius and angles that a given type leaves unset
// read as zero.
CGraphicsPath::Element element(CGraphicsPath::Element::Type type)
{
    CGraphicsPath::Element e{};
    e.type = type;
    return e;
}
} // namespace

void CGraphicsPath::beginSubpath(const CPoint& start)
{
    auto e = element(Element::kBeginSubpath);
    e.p1 = start;
    elements.push_back(e);
}

void CGraphicsPath::addLine(const CPoint& to)
{
    auto e = element(Element::kLine);
    e.p1 = to;
    elements.push_back(e);
}

void CGraphicsPath::addBezierCurve(const CPoint& c1, const CPoint& c2, const CPoint& end)
{
    auto e = element(Element::kBezier);
    e.p1 = c1;
    e.p2 = c2;
    e.p3 = end;
    elements.push_back(e);
}

void CGraphicsPath::addRect(const CRect& rect)
{
    auto e = element(Element::kRect);
    e.rect = rect;
    elements.push_back(e);
}

void CGraphicsPath::addRoundRect(const CRect& rect, CCoord radius)
{
    // The negated test also sends NaN to the plain rectangle, since NaN > 0 is false; a radius of
    // 0 or -3 likewise stores a kRect element.
    if (!(radius > 0)) {
        addRect(rect);
        return;
    }
    auto e = element(Element::kRoundRect);
    e.rect = rect;
    e.radius = radius;
    elements.push_back(e);
}

void CGraphicsPath::addEllipse(const CRect& rect)
{
    auto e = element(Element::kEllipse);
    e.rect = rect;
    elements.push_back(e);
}

void CGraphicsPath::addArc(const CRect& rect, double startAngle, double endAngle, bool clockwise)
{
    auto e = element(Element::kArc);
    e.rect = rect;
    e.startAngle = startAngle;
    e.endAngle = endAngle;
    e.clockwise = clockwise;
    elements.push_back(e);
}

void CGraphicsPath::closeSubpath() { elements.push_back(element(Element::kClose)); }

void CGraphicsPath::addPath(const CGraphicsPath& path)
{
    // Appends path's elements after this path's own, in order, without closing or joining any
    // subpath.
    elements.insert(elements.end(), path.elements.begin(), path.elements.end());
}

CRect CGraphicsPath::getBoundingBox() const
{
    bool any = false;
    CRect box;
    // The first point seeds a zero-size box and later points only widen it; an empty path, or one
    // holding only kClose elements, returns a default CRect.
    auto addPoint = [&](const CPoint& p) {
        if (!any) {
            box = CRect(p.x, p.y, p.x, p.y);
            any = true;
            return;
        }
        box.left = std::min(box.left, p.x);
        box.top = std::min(box.top, p.y);
        box.right = std::max(box.right, p.x);
        box.bottom = std::max(box.bottom, p.y);
    };
    for (const auto& e : elements) {
        switch (e.type) {
        case Element::kBeginSubpath:
        case Element::kLine: addPoint(e.p1); break;
        case Element::kBezier:
            addPoint(e.p1);
            addPoint(e.p2);
            addPoint(e.p3);
            break;
        case Element::kRect:
        case Element::kRoundRect:
        case Element::kEllipse:
        // Control points and whole shape rectangles are counted, so the box can exceed the drawn
        // outline: an arc over a quarter of its rect still adds both corners.
        case Element::kArc:
            addPoint(e.rect.getTopLeft());
            addPoint(e.rect.getBottomRight());
            break;
        case Element::kClose: break;
        }
    }
    return box;
}

} // namespace VSTGUI

/*
 * A rectangle stored as its four edges, with width and height derived from them. setWidth and
 * setHeight move only the right or bottom edge, and moveTo shifts all four. Mutators return the
 * rectangle for chaining. bound intersects and unite takes the union while skipping empty
 * rectangles. Emptiness, hit tests and overlap use strict comparisons, so a zero-size rectangle
 * contains and overlaps nothing.
 */
#pragma once
#include "CPoint.h"

#include <algorithm>

namespace VSTGUI {

// (left, top)-(right, bottom). Hit tests are half-open: the right and bottom
// edges are outside.
struct CRect {
    constexpr CRect() = default;
    constexpr CRect(CCoord l, CCoord t, CCoord r, CCoord b) : left(l), top(t), right(r), bottom(b) {}
    // The second point is a size, not a corner: origin (10,10) with size (5,5) gives
    // (10,10)-(15,15).
    CRect(const CPoint& origin, const CPoint& size)
        : left(origin.x), top(origin.y), right(origin.x + size.x), bottom(origin.y + size.y)
    {}

    CCoord getWidth() const { return right - left; }
    CCoord getHeight() const { return bottom - top; }
    CRect& setWidth(CCoord w)
    {
        right = left + w;
        return *this;
    }
    CRect& setHeight(CCoord h)
    {
        bottom = top + h;
        return *this;
    }
    CPoint getTopLeft() const { return CPoint(left, top); }
    CPoint getBottomRight() const { return CPoint(right, bottom); }
    CPoint getSize() const { return CPoint(getWidth(), getHeight()); }
    CPoint getCenter() const { return CPoint(left + getWidth() / 2, top + getHeight() / 2); }

    CRect& offset(CCoord dx, CCoord dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    CRect& offset(const CPoint& p) { return offset(p.x, p.y); }
    // Offsets by the distance to the new top-left, keeping the size: (10,10,30,20).moveTo(0,5)
    // gives (0,5,20,15).
    CRect& moveTo(CCoord x, CCoord y) { return offset(x - left, y - top); }
    // Each side moves inward by the amount, so the width shrinks by 2·dx; a negative amount grows
    // the rectangle, which extend relies on.
    CRect& inset(CCoord dx, CCoord dy)
    {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        return *this;
    }
    CRect& extend(CCoord dx, CCoord dy) { return inset(-dx, -dy); }
    // Scales the edge coordinates about the origin, not about the centre: (1,1,3,3) scaled by 2
    // becomes (2,2,6,6).
    CRect& scale(CCoord f)
    {
        left *= f;
        top *= f;
        right *= f;
        bottom *= f;
        return *this;
    }
    // Intersection; an empty result keeps left <= right and top <= bottom.
    CRect& bound(const CRect& r)
    {
        left = std::max(left, r.left);
        top = std::max(top, r.top);
        // Clamping right and bottom to the new left and top keeps disjoint results well formed:
        // (0,0,10,10) bound by (20,0,30,10) gives left 20 and right max(20, 10) = 20, so the width
        // is zero.
        right = std::max(left, std::min(right, r.right));
        bottom = std::max(top, std::min(bottom, r.bottom));
        return *this;
    }
    CRect& unite(const CRect& r)
    {
        // Empty rectangles are skipped, and an empty this is replaced outright, so a stray
        // zero-size rectangle's position never stretches the union.
        if (r.isEmpty()) return *this;
        if (isEmpty()) {
            *this = r;
            return *this;
        }
        left = std::min(left, r.left);
        top = std::min(top, r.top);
        right = std::max(right, r.right);
        bottom = std::max(bottom, r.bottom);
        return *this;
    }
    // Written with negations so edges that are equal, reversed, or NaN all count as empty.
    bool isEmpty() const { return !(right > left) || !(bottom > top); }
    bool pointInside(const CPoint& p) const
    {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    bool rectOverlap(const CRect& r) const
    {
        return right > r.left && left < r.right && bottom > r.top && top < r.bottom;
    }
    bool operator==(const CRect& r) const
    {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    bool operator!=(const CRect& r) const { return !(*this == r); }

    CCoord left = 0;
    CCoord top = 0;
    CCoord right = 0;
    CCoord bottom = 0;
};

} // namespace VSTGUI

#pragma once
#include "CRect.h"

namespace VSTGUI {

// Affine map x' = m11 x + m12 y + dx, y' = m21 x + m22 y + dy.
struct CGraphicsTransform {
    constexpr CGraphicsTransform() = default;
    constexpr CGraphicsTransform(double a11, double a12, double a21, double a22, double tx, double ty)
        : m11(a11), m12(a12), m21(a21), m22(a22), dx(tx), dy(ty)
    {}

    // Each adds its step after the existing map (applied to points last).
    CGraphicsTransform& translate(double x, double y);
    CGraphicsTransform& scale(double x, double y);
    CGraphicsTransform& rotate(double degrees);
    // *this applied first, then t.
    CGraphicsTransform& concat(const CGraphicsTransform& t);

    CPoint& transform(CPoint& p) const;
    CRect& transform(CRect& r) const;   // bounding box of the mapped corners
    CGraphicsTransform inverse() const; // identity when singular
    double determinant() const { return m11 * m22 - m12 * m21; }
    bool isInvariant() const { return m11 == 1 && m12 == 0 && m21 == 0 && m22 == 1 && dx == 0 && dy == 0; }
    bool isFiniteAndInvertible() const;
    bool operator==(const CGraphicsTransform& t) const
    {
        return m11 == t.m11 && m12 == t.m12 && m21 == t.m21 && m22 == t.m22 && dx == t.dx && dy == t.dy;
    }

    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

} // namespace VSTGUI

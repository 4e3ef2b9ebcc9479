/*
 * Implements composition, point and rectangle mapping, and inversion of the affine map. translate,
 * scale and rotate each build a fresh matrix and hand it to concat, which composes it after the
 * current map and overwrites *this, so chained calls act on points in call order.
 */
#include "CGraphicsTransform.h"

#include <cmath>

namespace VSTGUI {

CGraphicsTransform& CGraphicsTransform::concat(const CGraphicsTransform& t)
{
    // Results go into a temporary because every product reads the old m11..dy. Example:
    // translate(5,0) then scale(2,2) gives m11 = 2 and dx = 10, so x = 1 maps to 2 + 10 = 12.
    CGraphicsTransform r;
    r.m11 = t.m11 * m11 + t.m12 * m21;
    r.m12 = t.m11 * m12 + t.m12 * m22;
    r.m21 = t.m21 * m11 + t.m22 * m21;
    r.m22 = t.m21 * m12 + t.m22 * m22;
    r.dx = t.m11 * dx + t.m12 * dy + t.dx;
    r.dy = t.m21 * dx + t.m22 * dy + t.dy;
    *this = r;
    return *this;
}

CGraphicsTransform& CGraphicsTransform::translate(double x, double y)
{
    return concat(CGraphicsTransform(1, 0, 0, 1, x, y));
}

CGraphicsTransform& CGraphicsTransform::scale(double x, double y)
{
    return concat(CGraphicsTransform(x, 0, 0, y, 0, 0));
}

CGraphicsTransform& CGraphicsTransform::rotate(double degrees)
{
    // 90 degrees gives c = 0 and s = 1, which maps (1,0) to (0,1), apart from rounding in cos.
    const double a = degrees * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    return concat(CGraphicsTransform(c, -s, s, c, 0, 0));
}

CPoint& CGraphicsTransform::transform(CPoint& p) const
{
    const double x = m11 * p.x + m12 * p.y + dx;
    const double y = m21 * p.x + m22 * p.y + dy;
    p.x = x;
    p.y = y;
    return p;
}

CRect& CGraphicsTransform::transform(CRect& r) const
{
    // All four corners are mapped because a rotation can move any of them to an extreme.
    CPoint a(r.left, r.top), b(r.right, r.top), c(r.left, r.bottom), d(r.right, r.bottom);
    transform(a);
    transform(b);
    transform(c);
    transform(d);
    r.left = std::fmin(std::fmin(a.x, b.x), std::fmin(c.x, d.x));
    r.right = std::fmax(std::fmax(a.x, b.x), std::fmax(c.x, d.x));
    r.top = std::fmin(std::fmin(a.y, b.y), std::fmin(c.y, d.y));
    r.bottom = std::fmax(std::fmax(a.y, b.y), std::fmax(c.y, d.y));
    return r;
}

bool CGraphicsTransform::isFiniteAndInvertible() const
{
    const double det = determinant();
    return std::isfinite(m11) && std::isfinite(m12) && std::isfinite(m21) && std::isfinite(m22) &&
           std::isfinite(dx) && std::isfinite(dy) && std::isfinite(det) && std::fabs(det) > 1e-12;
}

CGraphicsTransform CGraphicsTransform::inverse() const
{
    const double det = determinant();
    // A singular or non-finite map returns the identity instead of dividing by a determinant near
    // zero.
    if (!isFiniteAndInvertible()) return CGraphicsTransform();
    CGraphicsTransform r;
    r.m11 = m22 / det;
    r.m12 = -m12 / det;
    r.m21 = -m21 / det;
    r.m22 = m11 / det;
    r.dx = -(r.m11 * dx + r.m12 * dy);
    r.dy = -(r.m21 * dx + r.m22 * dy);
    return r;
}

} // namespace VSTGUI

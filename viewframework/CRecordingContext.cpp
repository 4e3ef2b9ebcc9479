/*
 * Implements the recording draw context. Each do-primitive override appends a Record through add,
 * which snapshots the current drawing state and the font's name, size and style, then fills in
 * that primitive's geometry. Text width and cap height come from fixed formulas over the font size
 * instead of real measurement. createGraphicsPath can be switched to return null.
 */
#include "CRecordingContext.h"

#include "CBitmap.h"
#include "CGradient.h"
#include "CGraphicsPath.h"

namespace VSTGUI {

namespace {
// Counts every byte whose top two bits are not 10, that is every non-continuation byte of UTF-8;
// "aé" is three bytes and counts as two.
size_t codePoints(const char* s)
{
    size_t n = 0;
    for (; *s; ++s)
        if ((static_cast<unsigned char>(*s) & 0xC0) != 0x80) ++n;
    return n;
}
} // namespace

CRecordingContext::CRecordingContext(const CRect& surface) : CDrawContext(surface) {}

CRecordingContext::Record& CRecordingContext::add(const char* op)
{
    log.emplace_back();
    Record& r = log.back();
    r.op = op;
    r.state = state();
    // The state's font pointer is cleared so a record never points at a font object; name, size
    // and style are copied as values instead, and stay at their defaults when no font is set.
    r.state.font = nullptr;
    if (const CFontDesc* font = getFont()) {
        r.fontName = font->getName();
        r.fontSize = font->getSize();
        r.fontStyle = font->getStyle();
    }
    return r;
}

CGraphicsPath* CRecordingContext::createGraphicsPath()
{
    return pathsAvailable ? CDrawContext::createGraphicsPath() : nullptr;
}

void CRecordingContext::doLine(const CPoint& start, const CPoint& end) { add("line").points = {start, end}; }

void CRecordingContext::doRect(const CRect& rect, CDrawStyle style)
{
    Record& r = add("rect");
    r.rect = rect;
    r.drawStyle = style;
}

void CRecordingContext::doEllipse(const CRect& rect, CDrawStyle style)
{
    Record& r = add("ellipse");
    r.rect = rect;
    r.drawStyle = style;
}

void CRecordingContext::doString(UTF8StringPtr string, const CPoint& baselineStart, bool antialias)
{
    Record& r = add("string");
    r.text = string;
    r.points = {baselineStart};
    r.antialias = antialias;
}

CCoord CRecordingContext::doStringWidth(UTF8StringPtr string)
{
    // Width is 0.5 × font size × code points, so three code points at size 12 give 18. A font must
    // be set here, since getFont is dereferenced without a check, unlike in fontCapHeight.
    return 0.5 * getFont()->getSize() * static_cast<CCoord>(codePoints(string));
}

// Without a font the cap height is 0; at size 10 it is 7.
CCoord CRecordingContext::fontCapHeight() { return getFont() ? 0.7 * getFont()->getSize() : 0; }

void CRecordingContext::doBitmap(CBitmap& bitmap, const CRect& dest, const CPoint& offset, float alpha)
{
    Record& r = add("bitmap");
    r.rect = dest;
    r.offset = offset;
    r.alpha = alpha;
}

void CRecordingContext::doPath(const CGraphicsPath& path, PathDrawMode mode, const CGraphicsTransform& t)
{
    Record& r = add("path");
    r.pathMode = mode;
    r.rect = path.getBoundingBox();
    r.pathTransform = t;
    // The type of every element is logged, but only begin-subpath and line elements add their p1
    // to points, so curve elements appear only in pathElementTypes.
    for (const auto& e : path.getElements()) r.pathElementTypes.push_back(e.type);
    for (const auto& e : path.getElements())
        if (e.type == CGraphicsPath::Element::kBeginSubpath || e.type == CGraphicsPath::Element::kLine)
            r.points.push_back(e.p1);
}

void CRecordingContext::doGradient(const CGraphicsPath& path, const CGradient& gradient, const CPoint& start,
                                   const CPoint& end, bool evenOdd, const CGraphicsTransform& t)
{
    Record& r = add("gradient");
    // Gradients are always recorded as filled, with the even-odd flag mapped onto the path fill
    // modes.
    r.pathMode = evenOdd ? kPathFilledEvenOdd : kPathFilled;
    r.rect = path.getBoundingBox();
    r.pathTransform = t;
    r.points = {start, end};
    for (const auto& e : path.getElements()) r.pathElementTypes.push_back(e.type);
    for (const auto& stop : gradient.getColorStops()) r.gradientStops.emplace_back(stop.first, stop.second);
}

} // namespace VSTGUI

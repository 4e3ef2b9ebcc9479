#pragma once
#include "CDrawContext.h"

#include <string>
#include <vector>

namespace VSTGUI {

// A draw context that draws nothing and logs every primitive with the state
// in effect, for tests of geometry and colours. Text metrics are fixed:
// every code point is 0.5 em wide and the cap height is 0.7 em.
class CRecordingContext : public CDrawContext {
public:
    struct Record {
        std::string op;             // "line", "rect", "ellipse", "string", "bitmap", "path", "gradient"
        std::vector<CPoint> points; // line ends, gradient start and end, string baseline start
        CRect rect;                 // rect, ellipse, bitmap destination, path bounding box
        CDrawStyle drawStyle = kDrawStroked;
        PathDrawMode pathMode = kPathFilled;
        std::string text;
        CPoint offset; // bitmap source offset
        float alpha = 1.f;
        bool antialias = false;
        std::vector<int> pathElementTypes; // CGraphicsPath::Element::Type of each element
        CGraphicsTransform pathTransform;  // path's own transform
        State state;                       // font is not kept (see fontName etc.)
        std::string fontName;
        CCoord fontSize = 0;
        int32_t fontStyle = 0;
        std::vector<std::pair<double, CColor>> gradientStops;
    };

    explicit CRecordingContext(const CRect& surface = CRect(0, 0, 10000, 10000));

    const std::vector<Record>& records() const { return log; }
    void clear() { log.clear(); }
    // Makes createGraphicsPath return null, as a context without paths does.
    void setPathsAvailable(bool available) { pathsAvailable = available; }
    CGraphicsPath* createGraphicsPath() override;

protected:
    void doLine(const CPoint& start, const CPoint& end) override;
    void doRect(const CRect& rect, CDrawStyle style) override;
    void doEllipse(const CRect& rect, CDrawStyle style) override;
    void doString(UTF8StringPtr string, const CPoint& baselineStart, bool antialias) override;
    CCoord doStringWidth(UTF8StringPtr string) override;
    CCoord fontCapHeight() override;
    void doBitmap(CBitmap& bitmap, const CRect& dest, const CPoint& offset, float alpha) override;
    void doPath(const CGraphicsPath& path, PathDrawMode mode,
                const CGraphicsTransform& pathTransform) override;
    void doGradient(const CGraphicsPath& path, const CGradient& gradient, const CPoint& start,
                    const CPoint& end, bool evenOdd, const CGraphicsTransform& pathTransform) override;

private:
    Record& add(const char* op);
    std::vector<Record> log;
    bool pathsAvailable = true;
};

} // namespace VSTGUI

#pragma once
#include "CColor.h"
#include "CView.h"

#include <vector>

namespace VSTGUI {

// A view holding children in creation order: drawn back to front, hit-tested
// front to back. Children lie in the container's own coordinates, whose
// origin is the container's top-left corner. A container owns the reference
// passed to addView and releases it on removal.
class CViewContainer : public CView {
public:
    explicit CViewContainer(const CRect& size);
    ~CViewContainer() override;

    virtual bool addView(CView* view);
    virtual bool addView(CView* view, CView* before);
    // withForget false hands the container's reference back to the caller.
    virtual bool removeView(CView* view, bool withForget = true);
    virtual bool removeAll(bool withForget = true);
    bool isChild(CView* view, bool deep = false) const;
    size_t getNbViews() const { return children.size(); }
    CView* getView(size_t index) const;

    virtual void setBackgroundColor(const CColor& color);
    CColor getBackgroundColor() const { return backgroundColor; }

    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    virtual void drawBackgroundRect(CDrawContext* context, const CRect& rect);
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseCancel() override;
    bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                 const CButtonState& buttons) override;
    // A container's invalidRect takes its own coordinates (children report
    // their rectangles in them); invalid() covers the whole container.
    void invalidRect(const CRect& rect) override;
    void invalid() override;
    bool attached(CView* parent) override;
    bool removed(CView* parent) override;
    CViewContainer* asViewContainer() override { return this; }

    // The topmost visible, mouse-enabled child under where (container coordinates).
    CView* getViewAt(const CPoint& where) const;
    // The child that took the current press, if any.
    CView* getMouseDownView() const { return mouseDownView; }

protected:
    void clearMouseDownView();
    std::vector<CView*> children; // each holds one reference
    CView* mouseDownView = nullptr;
    CColor backgroundColor = kBlackCColor;
};

} // namespace VSTGUI

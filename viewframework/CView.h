#pragma once
#include "CButtonState.h"
#include "CRect.h"
#include "VSTGUIBase.h"

namespace VSTGUI {

class CDrawContext;
class CFrame;
class CViewContainer;

// A rectangle of the view tree. Its size is in its parent's coordinates, and
// so are the positions of the mouse events it receives and the geometry it
// draws with.
class CView : public CBaseObject {
public:
    explicit CView(const CRect& size);
    CView(const CView& other);
    ~CView() override;

    virtual void draw(CDrawContext* context) {}
    // Draws within updateRect (in parent coordinates); the default calls draw.
    virtual void drawRect(CDrawContext* context, const CRect& updateRect);

    virtual CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons);
    // The gesture that started with a handled press ended without a release
    // (capture lost, modal session, close, removal).
    virtual CMouseEventResult onMouseCancel();
    virtual bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                         const CButtonState& buttons);
    // 1 when handled, -1 when not.
    virtual int32_t onKeyDown(VstKeyCode& keyCode) { return -1; }
    virtual int32_t onKeyUp(VstKeyCode& keyCode) { return -1; }

    virtual bool wantsFocus() const { return false; }
    virtual void takeFocus() {}
    virtual void looseFocus() {}

    virtual bool hitTest(const CPoint& where, const CButtonState& buttons = -1);

    virtual void setDirty(bool state = true);
    bool isDirty() const { return dirty; }
    // Asks for a repaint of the whole view (clears the dirty flag).
    virtual void invalid();
    // Asks for a repaint of rect, given in parent coordinates (a container
    // takes its own coordinates, see CViewContainer).
    virtual void invalidRect(const CRect& rect);

    virtual void setViewSize(const CRect& rect, bool invalidate = true);
    const CRect& getViewSize() const { return size; }
    CCoord getWidth() const { return size.getWidth(); }
    CCoord getHeight() const { return size.getHeight(); }

    virtual void setVisible(bool state);
    bool isVisible() const { return visible; }
    virtual void setMouseEnabled(bool state) { mouseEnabled = state; }
    bool getMouseEnabled() const { return mouseEnabled; }
    virtual void setTransparency(bool state);
    bool getTransparency() const { return transparent; }
    // True when draw covers every pixel of the view's rectangle with opaque
    // colour, so what lies under it there need not be drawn.
    virtual bool isOpaque() const { return false; }

    // Called when the view enters or leaves a parent that is part of a frame.
    virtual bool attached(CView* parent);
    virtual bool removed(CView* parent);
    bool isAttached() const { return parentView != nullptr; }
    CView* getParentView() const { return parentView; }
    CFrame* getFrame() const { return frame; }

    // Conversion between parent coordinates and frame coordinates.
    CPoint& localToFrame(CPoint& point) const;
    CPoint& frameToLocal(CPoint& point) const;

    virtual CView* newCopy() const { return new CView(*this); }
    virtual CViewContainer* asViewContainer() { return nullptr; }

protected:
    CRect size;
    CView* parentView = nullptr;
    CFrame* frame = nullptr;

private:
    bool dirty = false;
    bool visible = true;
    bool mouseEnabled = true;
    bool transparent = false;
};

} // namespace VSTGUI

#pragma once
// The in-frame pop-up of a COptionMenu: a full-frame modal view that shows
// the menu and its open submenus as panels of item columns.

#include "COptionMenu.h"
#include "CView.h"

#include <vector>

namespace VSTGUI {

class OptionMenuOverlay : public CView {
public:
    static constexpr CCoord kItemHeight = 22;
    static constexpr CCoord kSeparatorHeight = 9;
    static constexpr CCoord kPadding = 4;

    OptionMenuOverlay(COptionMenu& root, const CRect& frameSize);

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override
    {
        return kMouseEventHandled;
    }
    bool onWheel(const CPoint&, const CMouseWheelAxis&, const float&, const CButtonState&) override
    {
        return true;
    }
    int32_t onKeyDown(VstKeyCode& key) override;
    bool hitTest(const CPoint&, const CButtonState&) override { return true; }
    bool removed(CView* parent) override;

    struct Panel {
        SharedPointer<COptionMenu> menu;
        CRect rect;               // frame coordinates
        std::vector<CRect> items; // one per entry
        int32_t hover = -1;
    };
    const std::vector<Panel>& panels() const { return open; }
    // Centre of item index of panel level, for tests and keyboard-free use.
    CPoint itemCenter(size_t level, int32_t index) const;

private:
    Panel layout(COptionMenu& menu, CCoord minWidth) const;
    void placeRoot(Panel& panel) const;
    void placeSubmenu(Panel& panel, const Panel& parent, const CRect& item) const;
    bool find(const CPoint& where, size_t& level, int32_t& index) const;
    void openSubmenu(size_t level, int32_t index);
    SharedPointer<COptionMenu> root;
    std::vector<Panel> open;
    CRect rootAnchor;
};

} // namespace VSTGUI

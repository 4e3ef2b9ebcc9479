#pragma once
#include "viewframework/CColor.h"
#include "viewframework/CControl.h"
#include "viewframework/CFontDesc.h"

#include <string>

// A two-state button (off below 0.5, on from 0.5) with an accent colour, an
// indicator dot and a title. A press toggles it inside one edit, ended on the
// release or when the gesture is cancelled or the button removed.
class TabButton : public VSTGUI::CControl {
public:
    TabButton(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag);
    TabButton(const TabButton& other) = default;
    ~TabButton() override;

    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where,
                                          const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseCancel() override;
    bool removed(VSTGUI::CView* parent) override;
    // Redraws; never reports to the listener.
    void setValue(float value) override;

    // Stores the title; does not redraw.
    void setTitle(const std::string& newTitle) { title = newTitle; }
    const std::string& getTitle() const { return title; }

    VSTGUI::CColor accentColor;
    VSTGUI::CFontDesc* font = nullptr; // not owned; outlives the button

    VSTGUI::CView* newCopy() const override { return new TabButton(*this); }

private:
    std::string title;
};

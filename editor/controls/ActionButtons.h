#pragma once
// The preset bar's arrows and the settings buttons: small code-drawn
// controls that act on the press and report it to their listener.
#include "editor/controls/ControlSupport.h"

#include "viewframework/CControl.h"
#include "viewframework/CDrawContext.h"
#include "viewframework/CGraphicsPath.h"
#include "viewframework/DrawingHelpers.h"

#include <string>

namespace {

// A box with a triangle pointing left (-1), right (+1) or down (0).
class PresetArrow : public VSTGUI::CControl {
public:
    PresetArrow(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag, int32_t direction)
        : CControl(size, listener, tag, nullptr), direction(direction)
    {}

    void draw(VSTGUI::CDrawContext* context) override
    {
        using namespace VSTGUI;
        const CRect& r = getViewSize();
        const double cx = r.left + (r.right - r.left) / 2.0;
        const double cy = r.top + (r.bottom - r.top) / 2.0;
        drawRoundedBox(context, r, CColor(24, 30, 30, 255), CColor(83, 89, 85, 255), 3);
        if (CGraphicsPath* path = context->createGraphicsPath()) {
            if (direction == 0) {
                path->beginSubpath(CPoint(cx - 4, cy - 3));
                path->addLine(CPoint(cx + 4, cy - 3));
                path->addLine(CPoint(cx, cy + 3));
            } else {
                const double d = direction;
                path->beginSubpath(CPoint(cx + 3 * d, cy));
                path->addLine(CPoint(cx - 3 * d, cy - 4));
                path->addLine(CPoint(cx - 3 * d, cy + 4));
            }
            path->closeSubpath();
            context->setFillColor(Larkvane::toColor(Larkvane::kTextColor));
            context->drawGraphicsPath(path, kPathFilled, nullptr);
            path->forget();
        }
        setDirty(false);
    }

    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override
    {
        if (!Larkvane::leftButtonAlone(buttons)) return VSTGUI::kMouseEventNotHandled;
        valueChanged();
        return VSTGUI::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }

    VSTGUI::CView* newCopy() const override { return new PresetArrow(*this); }

    int32_t direction;
};

// A box with a caption or, for the caption "burger", a three-line icon. Its
// value lights the outline above 0.5.
class SettingsAction : public VSTGUI::CControl {
public:
    SettingsAction(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag,
                   std::string caption)
        : CControl(size, listener, tag, nullptr), caption(std::move(caption))
    {}

    void draw(VSTGUI::CDrawContext* context) override
    {
        using namespace VSTGUI;
        const CRect& r = getViewSize();
        const CColor text = Larkvane::toColor(Larkvane::kTextColor);
        context->setDrawMode(kAntiAliasing);
        drawRoundedBox(context, r, CColor(22, 29, 29, 255),
                       getValue() > 0.5f ? text : CColor(77, 86, 86, 255), 3);
        if (caption == "burger") {
            const double m = r.top + (r.bottom - r.top) / 2.0;
            context->setFrameColor(text);
            context->setLineWidth(1.5);
            for (double o : {-5.0, 0.0, 5.0})
                context->drawLine(CPoint(r.left + 8, m + o), CPoint(r.right - 8, m + o));
        } else {
            drawTextSegoe(context, caption.c_str(), r, 11, text, kBoldFace, kCenterText);
        }
        setDirty(false);
    }

    // The handler may close the overlay holding this button; the extra
    // reference keeps it alive until the press has been handled.
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override
    {
        if (!Larkvane::leftButtonAlone(buttons)) return VSTGUI::kMouseEventNotHandled;
        remember();
        valueChanged();
        forget();
        return VSTGUI::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }

    VSTGUI::CView* newCopy() const override { return new SettingsAction(*this); }

    std::string caption;
};

} // namespace

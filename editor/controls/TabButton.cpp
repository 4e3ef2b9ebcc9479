/*
 * Two-state button drawn as a rounded box. A value at or above 0.5 counts as on and lights the
 * border, the dot and the title. A left press flips the value and reports it inside an edit. That
 * edit is ended by the release, by a cancelled capture or by removal from the parent. The
 * isEditing checks keep endEdit from running when no edit is open.
 */
#include "editor/controls/TabButton.h"

#include "editor/controls/ControlSupport.h"

#include "viewframework/CDrawContext.h"
#include "viewframework/CGradient.h"
#include "viewframework/CGraphicsPath.h"
#include "viewframework/DrawingHelpers.h"

using namespace VSTGUI;
using namespace Larkvane;

TabButton::TabButton(const CRect& size, IControlListener* listener, int32_t tag)
    : CControl(size, listener, tag, nullptr), accentColor(93, 193, 239, 255)
{}

TabButton::~TabButton() = default;

void TabButton::setValue(float value)
{
    CControl::setValue(value);
    // Repaints on every set, including values from the host, without reporting.
    invalid();
}

void TabButton::draw(CDrawContext* context)
{
    const CRect& r = getViewSize();
    // Any value at or above 0.5 shows as on, not only 1.
    const bool on = getValue() >= 0.5f;
    context->setDrawMode(kAntiAliasing);
    drawRoundedBox(context, r, CColor(8, 11, 11, 255), on ? accentColor : CColor(83, 89, 85, 255), 3);

    const CRect face(r.left + 2, r.top + 2, r.right - 2, r.bottom - 2);
    if (CGraphicsPath* path = context->createGraphicsPath()) {
        path->addRoundRect(face, 3);
        if (CGradient* gradient =
                CGradient::create(0.0, 1.0, CColor(48, 54, 50, 255), CColor(22, 28, 25, 255))) {
            context->fillLinearGradient(path, *gradient, face.getTopLeft(), face.getBottomRight(), false,
                                        nullptr);
            gradient->forget();
        }
        path->forget();
    }

    const double m = (r.top + r.bottom) / 2.0;
    context->setFillColor(on ? accentColor : CColor(26, 36, 32, 255));
    context->drawEllipse(CRect(r.left + 9, m - 3, r.left + 15, m + 3), kDrawFilled);

    // With no font set, the context keeps its current one.
    if (font != nullptr) context->setFont(font, 0, -1);
    context->setFontColor(on ? CColor(242, 247, 252, 255) : CColor(166, 181, 199, 255));
    // The title box starts 15 px in, past the dot at 9 to 15 px, and the title is centred in the
    // rest.
    context->drawString(title.c_str(), CRect(r.left + 15, r.top, r.right, r.bottom), kCenterText, true);
    setDirty(false);
}

CMouseEventResult TabButton::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (!leftButtonAlone(buttons)) return kMouseEventNotHandled;
    beginEdit();
    // Flips about the threshold. Example: 0.3 becomes 1 and 0.7 becomes 0. The new value is
    // reported right away, before the release.
    setValue(getValue() >= 0.5f ? 0.0f : 1.0f);
    valueChanged();
    return kMouseEventHandled;
}

CMouseEventResult TabButton::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    // A release with no edit of this button open calls nothing.
    if (isEditing()) endEdit();
    return kMouseEventHandled;
}

// Capture ended without a release: the click's edit still gets its end.
CMouseEventResult TabButton::onMouseCancel()
{
    if (isEditing()) endEdit();
    return kMouseEventHandled;
}

bool TabButton::removed(CView* parent)
{
    if (isEditing()) endEdit();
    return CControl::removed(parent);
}

/*
 * Constructs the label, treating null text as empty, and repaints on setText only when the text
 * actually changes.
 */
#include "CTextLabel.h"

namespace VSTGUI {

CTextLabel::CTextLabel(const CRect& size, UTF8StringPtr t, CBitmap* background, int32_t style)
    : CParamDisplay(size, background, style), text(t ? t : "")
{}

void CTextLabel::setText(const std::string& t)
{
    if (t == text) return;
    text = t;
    invalid();
}

} // namespace VSTGUI

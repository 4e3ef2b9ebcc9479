/*
 * Declares a CParamDisplay whose displayed string is its stored text rather than its control
 * value. setText is virtual, and newCopy copies through the defaulted copy constructor.
 */
#pragma once
#include "CParamDisplay.h"

namespace VSTGUI {

// A display of a fixed UTF-8 text.
class CTextLabel : public CParamDisplay {
public:
    CTextLabel(const CRect& size, UTF8StringPtr text = nullptr, CBitmap* background = nullptr,
               int32_t style = 0);
    CTextLabel(const CTextLabel& other) = default;

    virtual void setText(const std::string& text);
    const std::string& getText() const { return text; }
    CView* newCopy() const override { return new CTextLabel(*this); }

protected:
    std::string displayText() const override { return text; }
    std::string text;
};

} // namespace VSTGUI

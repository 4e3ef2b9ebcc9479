/*
 * Declares a control that shows a value as text. Appearance is held as plain state: a font, three
 * colours, horizontal alignment, style bit flags and a corner radius, each changed through its own
 * setter. Drawing is split into a public draw and protected virtual hooks for the background, the
 * text and the string to show. Subclasses such as CTextLabel override displayText to choose that
 * string. An optional callback for turning the float value into text is stored alongside.
 */
#pragma once
#include "CColor.h"
#include "CControl.h"
#include "CDrawDefs.h"

#include <functional>
#include <string>

namespace VSTGUI {

class CFontDesc;

// Shows a control value as text. A transparent display draws neither back
// fill nor frame.
class CParamDisplay : public CControl {
public:
    // Each style is a single bit from 1 to 64, so styles combine with bitwise OR; for example
    // kShadowText | kNoFrame is 65.
    enum Style : int32_t {
        kShadowText = 1 << 0,
        k3DIn = 1 << 1,
        k3DOut = 1 << 2,
        kNoTextStyle = 1 << 3,
        kNoDrawStyle = 1 << 4,
        kRoundRectStyle = 1 << 5,
        kNoFrame = 1 << 6,
    };
    using ValueToStringFunction = std::function<bool(float value, std::string& result)>;

    // A style of 0 sets no flags, and the background bitmap may be left null.
    CParamDisplay(const CRect& size, CBitmap* background = nullptr, int32_t style = 0);
    CParamDisplay(const CParamDisplay& other);
    ~CParamDisplay() override;

    void draw(CDrawContext* context) override;

    virtual void setFont(CFontDesc* font); // the display keeps its own reference
    CFontDesc* getFont() const { return font; }
    virtual void setFontColor(const CColor& color);
    CColor getFontColor() const { return fontColor; }
    virtual void setBackColor(const CColor& color);
    CColor getBackColor() const { return backColor; }
    virtual void setFrameColor(const CColor& color);
    CColor getFrameColor() const { return frameColor; }
    virtual void setHoriAlign(CHoriTxtAlign align);
    CHoriTxtAlign getHoriAlign() const { return horiAlign; }
    virtual void setStyle(int32_t newStyle);
    int32_t getStyle() const { return style; }
    void setRoundRectRadius(CCoord radius) { roundRectRadius = radius; }
    // The function is taken by value and moved into the member, so passing a temporary costs no
    // extra copy.
    void setValueToStringFunction(ValueToStringFunction f) { valueToString = std::move(f); }

    // Copies through the copy constructor; each subclass overrides this so the copy has the
    // subclass's own type.
    CView* newCopy() const override { return new CParamDisplay(*this); }

protected:
    virtual void drawBack(CDrawContext* context);
    virtual void drawPlatformText(CDrawContext* context, const char* text, const CRect& rect);
    virtual std::string displayText() const;

    CFontDesc* font = nullptr;
    CColor fontColor = kWhiteCColor;
    CColor backColor = kBlackCColor;
    CColor frameColor = kBlackCColor;
    CHoriTxtAlign horiAlign = kCenterText;
    int32_t style;
    // Unlike the other appearance fields, the corner radius has only a non-virtual setter and no
    // getter.
    CCoord roundRectRadius = 6;
    ValueToStringFunction valueToString;
};

} // namespace VSTGUI

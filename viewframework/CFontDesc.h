#pragma once
#include "VSTGUIBase.h"

#include <string>

namespace VSTGUI {

// A font by face name, pixel em size and CTxtFace style bits. Pure data: the
// text backend resolves it when drawing, so a description may outlive the
// backend without holding any of its resources.
class CFontDesc : public CBaseObject {
public:
    CFontDesc(const std::string& name = "", CCoord size = 0, int32_t style = 0)
        : name(name), size(size), style(style)
    {}
    CFontDesc(const CFontDesc&) = default;

    const std::string& getName() const { return name; }
    CCoord getSize() const { return size; }
    int32_t getStyle() const { return style; }
    void setName(const std::string& n) { name = n; }
    void setSize(CCoord s) { size = s; }
    void setStyle(int32_t s) { style = s; }
    CFontDesc* newCopy() const { return new CFontDesc(*this); }

private:
    std::string name;
    CCoord size;
    int32_t style;
};

using CFontRef = CFontDesc*;

} // namespace VSTGUI

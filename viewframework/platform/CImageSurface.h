#pragma once
// A 32-bit premultiplied ARGB pixel buffer (native-endian words, as X11's
// 24/32-bit visuals take them) with a cairo draw context on it.

#include "../CColor.h"
#include "../VSTGUIBase.h"

#include <memory>
#include <string>

namespace VSTGUI {

class CDrawContext;

class CImageSurface : public CBaseObject {
public:
    // Null for a size that is not positive or too large.
    static SharedPointer<CImageSurface> create(int32_t width, int32_t height);
    ~CImageSurface() override;

    int32_t getWidth() const;
    int32_t getHeight() const;
    int32_t getStride() const; // bytes per row
    // The pixels, valid after the last draw context made from it is released.
    const uint8_t* getData() const;
    // A new draw context on the whole surface (the caller holds its reference).
    SharedPointer<CDrawContext> createDrawContext();
    bool writePNG(const std::string& path) const;
    // Un-premultiplied pixel at (x, y); transparent black outside.
    CColor getPixel(int32_t x, int32_t y) const;
    void fill(const CColor& color);

    struct Impl;
    Impl* impl() const { return d.get(); }

private:
    CImageSurface();
    std::unique_ptr<Impl> d;
};

} // namespace VSTGUI

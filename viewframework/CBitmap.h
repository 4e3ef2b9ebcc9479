#pragma once
#include "CRect.h"

#include <cstddef>
#include <memory>
#include <string>

namespace VSTGUI {

class CDrawContext;

// Names a bitmap resource by integer id or by name.
struct CResourceDescription {
    CResourceDescription(int32_t id) : u{id, nullptr}, type(kIntegerType) {}
    CResourceDescription(const char* name) : u{0, name}, type(kStringType) {}
    enum Type { kIntegerType, kStringType };
    struct {
        int32_t id;
        const char* name;
    } u;
    Type type;
};

// An image decoded from PNG. Width and height 0 mean it failed to load.
class CBitmap : public CBaseObject {
public:
    // Looks the resource up in the registered resources (registerBitmapResource),
    // then as "<resource folder>/<id>.png" or "<resource folder>/<name>".
    explicit CBitmap(const CResourceDescription& description);
    ~CBitmap() override;

    static CBitmap* createFromPNGData(const void* data, size_t size); // null when not a PNG
    static bool registerBitmapResource(int32_t id, const void* pngData, size_t size);
    // The same without a copy: the bytes must stay valid and unchanged for
    // the module's life (an embedded image).
    static bool registerStaticBitmapResource(int32_t id, const void* pngData, size_t size);
    static void setResourceFolder(const std::string& folder);

    CCoord getWidth() const;
    CCoord getHeight() const;
    // Draws the bitmap 1:1 under the context's transform with its pixel offset at
    // the rectangle's top-left, clipped to the rectangle; edges are padded so a
    // stretching transform does not fade them.
    virtual void draw(CDrawContext* context, const CRect& rect, const CPoint& offset = CPoint(0, 0),
                      float alpha = 1.f);

    struct Pixels; // backend image, private
    Pixels* pixels() const { return image.get(); }

private:
    CBitmap();
    std::unique_ptr<Pixels> image;
};

} // namespace VSTGUI

/*
 * Loads bitmaps as cairo image surfaces from PNG bytes: from ids registered in memory, from files
 * named by id or name in a resource folder, or from bytes passed in directly. Registered resources
 * live in a function-static map keyed by id. Each resource's surface is decoded on first use and
 * shared by reference among every bitmap of that id. Registering an id again with different bytes
 * drops the cached surface, so the next bitmap decodes the new bytes.
 */
#include "CairoBitmap.h"

#include "../CDrawContext.h"
#include "../ViewFramework.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace VSTGUI {

namespace {
// A registered resource: its PNG bytes, and their image once a bitmap has
// needed it (every bitmap of the resource shares that one image: bitmaps
// never change their pixels).
struct Resource {
    std::vector<unsigned char> copy; // empty for static bytes
    // Points into copy, or at bytes the caller keeps alive for registerStaticBitmapResource.
    const unsigned char* data = nullptr;
    size_t size = 0;
    cairo_surface_t* decoded = nullptr;
    Resource() = default;
    // Not copyable: a copy would destroy the shared decoded surface twice.
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;
    ~Resource()
    {
        if (decoded) cairo_surface_destroy(decoded);
    }
};

std::map<int32_t, Resource>& resources()
{
    static std::map<int32_t, Resource> map;
    return map;
}
std::string& resourceFolder()
{
    static std::string folder;
    return folder;
}

struct Reader {
    const unsigned char* data;
    size_t size;
    size_t at;
};

// cairo's PNG stream callback. It asks for exactly length bytes, and a request past the end is
// reported as a read error, so the decode fails instead of reading beyond size.
cairo_status_t readChunk(void* closure, unsigned char* out, unsigned int length)
{
    auto* r = static_cast<Reader*>(closure);
    if (r->size - r->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_surface_t* decodePNG(const void* data, size_t size)
{
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!data || size < 8 || std::memcmp(data, kSignature, 8) != 0) return nullptr;
    Reader reader{static_cast<const unsigned char*>(data), size, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readChunk, &reader);
    // A failed decode still returns a surface, in an error state, so it is destroyed here.
    // Zero-sized images are refused too, leaving callers to treat null as no image.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_width(s) <= 0 ||
        cairo_image_surface_get_height(s) <= 0) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

std::vector<unsigned char> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

CBitmap::CBitmap() : image(new Pixels()) {}

CBitmap::CBitmap(const CResourceDescription& description) : image(new Pixels())
{
    std::vector<unsigned char> bytes;
    // A folder set with setResourceFolder takes precedence over the bundle's Resources folder.
    // With neither, no file is read.
    std::string folder = resourceFolder().empty() ? getBundleResourceFolder() : resourceFolder();
    if (description.type == CResourceDescription::kIntegerType) {
        auto it = resources().find(description.u.id);
        if (it != resources().end()) {
            Resource& resource = it->second;
            // The resource is decoded once and shared by reference. If decoding fails, this bitmap
            // stays empty and the next bitmap of the id tries again.
            if (!resource.decoded) resource.decoded = decodePNG(resource.data, resource.size);
            if (resource.decoded) image->surface = cairo_surface_reference(resource.decoded);
            // A registered id never falls back to a file, even when its bytes did not decode.
            return;
        }
        // An unregistered id 7 is read from "<folder>/7.png".
        if (!folder.empty()) bytes = readFile(folder + "/" + std::to_string(description.u.id) + ".png");
    } else if (description.u.name && !folder.empty() && !std::strstr(description.u.name, "..")) {
        bytes = readFile(folder + "/" + description.u.name);
    }
    // Unreadable or empty files leave the bitmap without a surface.
    if (!bytes.empty()) image->surface = decodePNG(bytes.data(), bytes.size());
}

CBitmap::~CBitmap() = default;

CBitmap* CBitmap::createFromPNGData(const void* data, size_t size)
{
    cairo_surface_t* s = decodePNG(data, size);
    if (!s) return nullptr;
    auto* bitmap = new CBitmap();
    bitmap->image->surface = s;
    return bitmap;
}

namespace {
Resource* registered(int32_t id, const unsigned char* bytes, size_t size)
{
    Resource& resource = resources()[id];
    // A cached surface survives only when the new bytes equal the old ones in size and content.
    // Otherwise it is destroyed. Without a cached surface, nothing is compared.
    if (resource.decoded && (resource.size != size || std::memcmp(resource.data, bytes, size) != 0)) {
        cairo_surface_destroy(resource.decoded);
        resource.decoded = nullptr;
    }
    return &resource;
}
} // namespace

bool CBitmap::registerBitmapResource(int32_t id, const void* data, size_t size)
{
    if (!data || size == 0) return false;
    auto* bytes = static_cast<const unsigned char*>(data);
    Resource* resource = registered(id, bytes, size);
    // The bytes are copied, so the caller may free data after the call.
    resource->copy.assign(bytes, bytes + size);
    resource->data = resource->copy.data();
    resource->size = size;
    return true;
}

bool CBitmap::registerStaticBitmapResource(int32_t id, const void* data, size_t size)
{
    if (!data || size == 0) return false;
    auto* bytes = static_cast<const unsigned char*>(data);
    Resource* resource = registered(id, bytes, size);
    resource->copy.clear();
    // Static bytes are used in place. The old copy's memory is released, as data no longer points
    // into it.
    resource->copy.shrink_to_fit();
    resource->data = bytes;
    resource->size = size;
    return true;
}

void CBitmap::setResourceFolder(const std::string& folder) { resourceFolder() = folder; }

CCoord CBitmap::getWidth() const
{
    // An unloaded bitmap measures 0 by 0.
    return image->surface ? cairo_image_surface_get_width(image->surface) : 0;
}

CCoord CBitmap::getHeight() const
{
    return image->surface ? cairo_image_surface_get_height(image->surface) : 0;
}

void CBitmap::draw(CDrawContext* context, const CRect& rect, const CPoint& offset, float alpha)
{
    if (context) context->drawBitmap(this, rect, offset, alpha);
}

} // namespace VSTGUI

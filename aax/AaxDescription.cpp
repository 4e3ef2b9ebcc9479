// KVX7's AAX description record: the plug-in with a mono and a stereo
// variant, ended by an empty entry.

#include "aax/AaxDescription.h"

#include "core/model/PluginIdentity.h"
#include "core/state/ClassIds.h"

#include <cstring>

namespace {

namespace Identity = Larkvane::PluginIdentity;

// A four-character code as one integer, first character most significant.
constexpr std::uint32_t fourCharCode(const char (&c)[5])
{
    return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
           (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}

const AAX_Plugin_Desc kVariants[] = {
    {Identity::kAaxMonoId, Identity::kProduct, fourCharCode("X7N1"), fourCharCode("X7A1"), 1, 1, 0, nullptr,
     nullptr, nullptr, 0},
    {Identity::kAaxStereoId, Identity::kProduct, fourCharCode("X7N2"), fourCharCode("X7A2"), 2, 2, 0, nullptr,
     nullptr, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0},
};

// The class ID stays zero until the first call fills it.
AAX_Effect_Desc gDescription = {
    Identity::kVendor,
    Identity::kProduct,
    fourCharCode("ZEPH"),
    fourCharCode("KVX7"),
    Identity::kSubcategories,
    {},
    1,
    nullptr,
    kVariants,
};

} // namespace

AAX_Effect_Desc* AAXWrapper_GetDescription()
{
    // The same 16 bytes the factory lists the processor under on this
    // platform, so the wrapper's lookup by class ID finds it.
    Steinberg::TUID cid;
    Larkvane::ProcessorUID.toTUID(cid);
    std::memcpy(gDescription.vst3ClassId, cid, sizeof gDescription.vst3ClassId);
    return &gDescription;
}

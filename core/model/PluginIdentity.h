#pragma once
// Who the plug-in is, in one place: the vendor and product names hosts show,
// the subcategories it is listed under, its version, and the folder and file
// names derived from them. Every part of the plug-in (factory, VST2 adapter,
// AAX record, editor, preference and preset folders) reads them here.

#include "core/model/PluginVersion.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Larkvane::PluginIdentity {

namespace Detail {

// A null-terminated character array, usable wherever a `const char*` is.
template <std::size_t N>
struct Text {
    std::array<char, N> chars{};
    constexpr const char* c_str() const { return chars.data(); }
    constexpr operator const char*() const { return chars.data(); }
};

// `a` followed by `b`.
template <std::size_t A, std::size_t B>
constexpr Text<A + B - 1> join(const char (&a)[A], const char (&b)[B])
{
    Text<A + B - 1> out{};
    for (std::size_t i = 0; i + 1 < A; ++i) out.chars[i] = a[i];
    for (std::size_t i = 0; i < B; ++i) out.chars[A - 1 + i] = b[i];
    return out;
}

// `a` in capitals (ASCII letters only).
template <std::size_t N>
constexpr Text<N> upper(const char (&a)[N])
{
    Text<N> out{};
    for (std::size_t i = 0; i < N; ++i)
        out.chars[i] = a[i] >= 'a' && a[i] <= 'z' ? char(a[i] - 'a' + 'A') : a[i];
    return out;
}

} // namespace Detail

constexpr char kVendor[] = "Larkvane";
constexpr char kProduct[] = "KVX7";
// The controller's class name in the factory.
constexpr char kControllerName[] = "KVX7Controller";
constexpr char kSubcategories[] = "Fx|Distortion|Dynamics";
// The vendor as the faceplate prints it.
constexpr auto kVendorCapitals = Detail::upper(kVendor);

// The version as text, "major.minor.patch.tweak", and for VST2 hosts the
// same as one number, major·1000 + minor·100 + patch·10 + tweak.
constexpr const char* kVersionText = PluginVersion::kText;
static_assert(PluginVersion::kMinor < 10 && PluginVersion::kPatch < 10 && PluginVersion::kTweak < 10,
              "the VST2 version number has one decimal digit for minor, patch and tweak");
constexpr std::int32_t kVst2Version = PluginVersion::kMajor * 1000 + PluginVersion::kMinor * 100 +
                                      PluginVersion::kPatch * 10 + PluginVersion::kTweak;

// Folders and files, each relative to the base named beside it:
// the preference folder under $XDG_CONFIG_HOME (or ~/.config) is
// kVendor/kProduct, holding kPreferenceFileName; the user presets go to
// ~/.vst3/presets/kVendor/kProduct, where VST3 hosts look for them; the VST2
// module's resources sit beside it in kVst2ResourcesFolder (CMakeLists.txt
// copies them to ${PROJECT_NAME}.resources).
constexpr auto kPreferenceFileName = Detail::join(kProduct, ".conf");
constexpr auto kVst2ResourcesFolder = Detail::join(kProduct, ".resources");
// A preset file's name when nothing of the preset's own name is left.
constexpr const char* kFallbackPresetName = kProduct;

// The AAX variants' identifiers.
constexpr char kAaxMonoId[] = "com.larkvane.kvx7.mono";
constexpr char kAaxStereoId[] = "com.larkvane.kvx7.stereo";

} // namespace Larkvane::PluginIdentity

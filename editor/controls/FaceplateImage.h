#pragma once
#include <cstddef>

namespace Larkvane {

// The faceplate bitmap (resource 101, type "PNG"): an 8-bit RGB PNG of
// 1596 x 986 pixels, drawn at build time by resources/faceplate_generator.cpp
// and embedded in the module.
constexpr int kFaceplateResourceId = 101;
constexpr int kFaceplateWidth = 1596;
constexpr int kFaceplateHeight = 986;

const unsigned char* faceplatePngData();
size_t faceplatePngSize();

} // namespace Larkvane

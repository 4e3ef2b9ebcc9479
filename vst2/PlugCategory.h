#pragma once
// The VST2 plug-in category of a VST3 class, read from its subcategories
// ("Fx|Distortion|Dynamics") the way the VST3 SDK's VST2 wrapper reads them:
// the first of these words found anywhere in the text decides, in this order:
// Analyzer, Delay or Reverb, Dynamics or Mastering, Restoration, Generator,
// Spatial, Fx, Instrument; none of them (or no text) gives the unknown
// category.

#include "vst2/Vst2Abi.h"

namespace Larkvane::Vst2 {

VstInt32 plugCategoryOf(const char* subCategories);

} // namespace Larkvane::Vst2

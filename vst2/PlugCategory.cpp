#include "vst2/PlugCategory.h"

#include <cstring>

namespace Larkvane::Vst2 {

namespace {

struct CategoryWord {
    const char* word;
    VstInt32 category;
};

// kPlugCategUnknown and kPlugCategEffect are marked experimental in the
// header; their values (0 and 1) are the ones hosts read.
constexpr VstInt32 kUnknownCategory = 0;
constexpr VstInt32 kEffectCategory = 1;

const CategoryWord kWords[] = {
    {"Analyzer", kPlugCategAnalysis},
    {"Delay", kPlugCategRoomFx},
    {"Reverb", kPlugCategRoomFx},
    {"Dynamics", kPlugCategMastering},
    {"Mastering", kPlugCategMastering},
    {"Restoration", kPlugCategRestoration},
    {"Generator", kPlugCategGenerator},
    {"Spatial", kPlugCategSpacializer},
    {"Fx", kEffectCategory},
    {"Instrument", kPlugCategSynth},
};

} // namespace

VstInt32 plugCategoryOf(const char* subCategories)
{
    if (subCategories == nullptr) return kUnknownCategory;
    for (const CategoryWord& entry : kWords)
        if (std::strstr(subCategories, entry.word) != nullptr) return entry.category;
    return kUnknownCategory;
}

} // namespace Larkvane::Vst2

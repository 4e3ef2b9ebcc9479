/*
 * Turns an AAX description record into plain strings, numbers and flags, the way the wrapper reads
 * it at registration. walkDescription copies the header fields, passes the category text through
 * categoryWords, and then walks the variant array up to the entry whose effect ID is null.
 * categoryWords cuts the text at each '|' and keeps only the words that exactly match an entry of
 * kCategoryWords; the match is case-sensitive.
 */
#include "aax/AaxRegistration.h"

#include <cstring>

namespace Larkvane::Aax {

namespace {

// Words of a VST3 subcategory text that have an AAX plug-in category.
constexpr const char* kCategoryWords[] = {
    "EQ",    "Dynamics",    "Distortion", "Delay",     "Reverb",   "Modulation",
    "Pitch", "Restoration", "Spatial",    "Generator", "Analyzer",
};

bool isCategoryWord(const std::string& word)
{
    for (const char* known : kCategoryWords)
        if (word == known) return true;
    return false;
}

// A std::string must not be built from a null pointer, so a null name becomes an empty string
// here.
std::string text(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

} // namespace

std::vector<std::string> categoryWords(const char* text)
{
    std::vector<std::string> words;
    if (text == nullptr) return words;
    const char* begin = text;
    // For "Fx|Dynamics|EQ", "Fx" is dropped, "Dynamics" is kept, and then "EQ" is kept with end
    // null, which ends the loop. An empty word from "" or "||" never matches.
    for (;;) {
        const char* end = std::strchr(begin, '|');
        std::string word = end != nullptr ? std::string(begin, end) : std::string(begin);
        if (isCategoryWord(word)) words.push_back(std::move(word));
        if (end == nullptr) break;
        begin = end + 1;
    }
    return words;
}

Registration walkDescription(const AAX_Effect_Desc* description)
{
    Registration out;
    if (description == nullptr) return out;
    out.manufacturerName = text(description->manufacturerName);
    out.productName = text(description->productName);
    out.version = description->version;
    out.categories = categoryWords(description->category);
    if (description->variants == nullptr) return out;
    // The loop stops only at a null effect ID, so the array must end with such an entry, as
    // kVariants does.
    for (const AAX_Plugin_Desc* v = description->variants; v->effectId != nullptr; ++v) {
        RegisteredVariant r;
        r.effectId = v->effectId;
        r.name = text(v->name);
        r.nativeTypeId = v->nativeTypeId;
        r.audioSuiteTypeId = v->audioSuiteTypeId;
        r.inputChannels = v->inputChannels;
        r.outputChannels = v->outputChannels;
        r.sideChainInputChannels = v->sideChainInputChannels;
        // The MIDI, aux and meter types are only declared, so only whether each pointer is set is
        // kept.
        r.hasMidiPorts = v->midiPorts != nullptr;
        r.hasAuxOutputs = v->auxOutputs != nullptr;
        r.hasMeters = v->meters != nullptr;
        r.latencySamples = v->latencySamples;
        out.variants.push_back(std::move(r));
    }
    return out;
}

} // namespace Larkvane::Aax

#pragma once
// What an AAX wrapper takes from the description record when the host
// registers the plug-in: the variants up to the first empty effect ID, and
// the plug-in categories named by the category text's words. Used by the
// tests so the record is read the way its one consumer reads it.

#include "aax/AaxDescription.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Larkvane::Aax {

struct RegisteredVariant {
    std::string effectId;
    std::string name;
    std::uint32_t nativeTypeId = 0;
    std::uint32_t audioSuiteTypeId = 0;
    int inputChannels = 0;
    int outputChannels = 0;
    int sideChainInputChannels = 0;
    bool hasMidiPorts = false;
    bool hasAuxOutputs = false;
    bool hasMeters = false;
    int latencySamples = 0;
};

struct Registration {
    std::string manufacturerName;
    std::string productName;
    std::int32_t version = 0;
    std::vector<std::string> categories; // AAX category words, in text order
    std::vector<RegisteredVariant> variants;
};

// Splits a '|'-separated category text and keeps the words that name an AAX
// plug-in category; the VST3 main type "Fx" and unknown words are dropped.
std::vector<std::string> categoryWords(const char* text);

// Walks the record as the wrapper does at registration. A null record or
// null variant array gives an empty registration.
Registration walkDescription(const AAX_Effect_Desc* description);

} // namespace Larkvane::Aax

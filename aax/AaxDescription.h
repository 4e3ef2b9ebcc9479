#pragma once
// The description record an AAX wrapper reads to learn what to register with
// the host and which VST3 class to create. The wrapper and the AAX SDK are not
// available here, so the record's two types are declared by us, field for
// field in the order the wrapper reads them.

#include <cstdint>

// Descriptions the wrapper could take for MIDI ports, auxiliary outputs and
// meters. KVX7 has none of them, so the types are only named.
struct AAX_MIDI_Desc;
struct AAX_Aux_Desc;
struct AAX_Meter_Desc;

// One channel variant. An entry whose effect ID is null ends the array.
struct AAX_Plugin_Desc {
    const char* effectId;           // reverse-domain identifier, unique per variant
    const char* name;               // name shown by the host
    std::uint32_t nativeTypeId;     // four-character code, first character most significant
    std::uint32_t audioSuiteTypeId; // four-character code, first character most significant
    std::int32_t inputChannels;
    std::int32_t outputChannels;
    std::int32_t sideChainInputChannels;
    const AAX_MIDI_Desc* midiPorts;
    const AAX_Aux_Desc* auxOutputs;
    const AAX_Meter_Desc* meters;
    std::int32_t latencySamples;
};

// The plug-in as a whole.
struct AAX_Effect_Desc {
    const char* manufacturerName;
    const char* productName;
    std::uint32_t manufacturerId; // four-character code, first character most significant
    std::uint32_t productId;      // four-character code, first character most significant
    const char* category;         // words separated by '|'
    char vst3ClassId[16];         // the processor's class ID, filled on every call below
    std::int32_t version;
    const char* pageTableFile; // null: no page table
    const AAX_Plugin_Desc* variants;
};

// Returns the module's one description record after writing the processor's
// class ID into it (the same bytes the class factory registers the processor
// under). The record lives as long as the module.
AAX_Effect_Desc* AAXWrapper_GetDescription();

// The AAX description record read the way the wrapper reads it at
// registration: field values and types, the variant walk, repeated calls, and
// the class ID that must match the factory's processor class.
#include "aax/AaxDescription.h"
#include "aax/AaxRegistration.h"

#include "host/PluginModule.h"

#include "pluginterfaces/base/ipluginbase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

using Larkvane::Aax::RegisteredVariant;
using Larkvane::Aax::Registration;

namespace {

// The integer a four-character code stands for, built from its characters.
std::uint32_t code(const char* c)
{
    // Packs the four characters big-endian, with the first character in the top byte: code("ABCD")
    // is 0x41424344.
    return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
           (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}

// The field types the wrapper was compiled against.
static_assert(std::is_same_v<decltype(AAX_Effect_Desc::manufacturerName), const char*>);
// Each static_assert stops the build when the header's field type differs from what the wrapper
// reads.
static_assert(std::is_same_v<decltype(AAX_Effect_Desc::manufacturerId), std::uint32_t>);
static_assert(std::is_same_v<decltype(AAX_Effect_Desc::productId), std::uint32_t>);
static_assert(std::is_same_v<decltype(AAX_Effect_Desc::vst3ClassId), char[16]>);
static_assert(std::is_same_v<decltype(AAX_Effect_Desc::version), std::int32_t>);
static_assert(std::is_same_v<decltype(AAX_Effect_Desc::variants), const AAX_Plugin_Desc*>);
static_assert(std::is_same_v<decltype(AAX_Plugin_Desc::nativeTypeId), std::uint32_t>);
static_assert(std::is_same_v<decltype(AAX_Plugin_Desc::inputChannels), std::int32_t>);
static_assert(std::is_same_v<decltype(AAX_Plugin_Desc::latencySamples), std::int32_t>);
// Field order: each field lies after the one before it.
static_assert(offsetof(AAX_Effect_Desc, productName) > offsetof(AAX_Effect_Desc, manufacturerName));
// Only the relative order of the fields is checked, not their exact offsets or padding.
static_assert(offsetof(AAX_Effect_Desc, manufacturerId) > offsetof(AAX_Effect_Desc, productName));
static_assert(offsetof(AAX_Effect_Desc, productId) > offsetof(AAX_Effect_Desc, manufacturerId));
static_assert(offsetof(AAX_Effect_Desc, category) > offsetof(AAX_Effect_Desc, productId));
static_assert(offsetof(AAX_Effect_Desc, vst3ClassId) > offsetof(AAX_Effect_Desc, category));
static_assert(offsetof(AAX_Effect_Desc, version) > offsetof(AAX_Effect_Desc, vst3ClassId));
static_assert(offsetof(AAX_Effect_Desc, pageTableFile) > offsetof(AAX_Effect_Desc, version));
static_assert(offsetof(AAX_Effect_Desc, variants) > offsetof(AAX_Effect_Desc, pageTableFile));
// In the variant record, only the order of meters and latencySamples is checked.
static_assert(offsetof(AAX_Plugin_Desc, latencySamples) > offsetof(AAX_Plugin_Desc, meters));

TEST(AaxDescription, RecordFields)
{
    // The test compares the record's text fields by content and its IDs by value.
    const AAX_Effect_Desc* d = AAXWrapper_GetDescription();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->manufacturerName, "Larkvane");
    EXPECT_STREQ(d->productName, "KVX7");
    EXPECT_EQ(d->manufacturerId, 0x5A455048u);
    // Each ID is checked both as a literal number and as the code of its four characters.
    EXPECT_EQ(d->manufacturerId, code("ZEPH"));
    EXPECT_EQ(d->productId, 0x4B565837u);
    EXPECT_EQ(d->productId, code("KVX7"));
    EXPECT_STREQ(d->category, "Fx|Distortion|Dynamics");
    EXPECT_EQ(d->version, 1);
    EXPECT_EQ(d->pageTableFile, nullptr);
    ASSERT_NE(d->variants, nullptr);
}

TEST(AaxDescription, WalkRegistersMonoThenStereo)
{
    // walkDescription turns the record into plain strings and numbers, as registration would use
    // them.
    const Registration reg = Larkvane::Aax::walkDescription(AAXWrapper_GetDescription());
    EXPECT_EQ(reg.manufacturerName, "Larkvane");
    EXPECT_EQ(reg.productName, "KVX7");
    EXPECT_EQ(reg.version, 1);
    // The leading "Fx" is not a category word, so only the two words after it stay.
    EXPECT_EQ(reg.categories, (std::vector<std::string>{"Distortion", "Dynamics"}));

    struct Expected {
        const char* suffix;
        const char* native;
        const char* audioSuite;
        int channels;
    };
    const Expected expected[] = {{".mono", "X7N1", "X7A1", 1}, {".stereo", "X7N2", "X7A2", 2}};
    ASSERT_EQ(reg.variants.size(), 2u); // the walk stops at the empty third entry
    for (size_t i = 0; i < 2; ++i) {
        const RegisteredVariant& v = reg.variants[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(v.effectId);
        const std::string suffix = e.suffix;
        // The effect ID must be longer than its suffix, so a bare ".mono" fails.
        ASSERT_GT(v.effectId.size(), suffix.size());
        EXPECT_EQ(v.effectId.substr(v.effectId.size() - suffix.size()), suffix);
        // find returns the first dot. For "a.b.mono" that is index 1 while the suffix starts at 3,
        // so an earlier dot is required before the suffix.
        EXPECT_NE(v.effectId.find('.'), v.effectId.size() - suffix.size()); // reverse-domain
        EXPECT_EQ(v.name, "KVX7");
        EXPECT_EQ(v.nativeTypeId, code(e.native));
        EXPECT_EQ(v.audioSuiteTypeId, code(e.audioSuite));
        EXPECT_EQ(v.inputChannels, e.channels);
        EXPECT_EQ(v.outputChannels, e.channels);
        EXPECT_EQ(v.sideChainInputChannels, 0);
        EXPECT_FALSE(v.hasMidiPorts);
        EXPECT_FALSE(v.hasAuxOutputs);
        EXPECT_FALSE(v.hasMeters);
        EXPECT_EQ(v.latencySamples, 0);
    }
    EXPECT_NE(reg.variants[0].effectId, reg.variants[1].effectId);
    // Literal values check a native ID and an AudioSuite ID without going through code().
    EXPECT_EQ(reg.variants[0].nativeTypeId, 0x58374E31u);
    EXPECT_EQ(reg.variants[1].audioSuiteTypeId, 0x58374132u);

    // The terminator is empty throughout.
    const AAX_Plugin_Desc& end = AAXWrapper_GetDescription()->variants[2];
    // The walk depends on these null and zero fields to find the end of the variant array.
    EXPECT_EQ(end.effectId, nullptr);
    EXPECT_EQ(end.name, nullptr);
    EXPECT_EQ(end.nativeTypeId | end.audioSuiteTypeId, 0u);
    EXPECT_EQ(end.inputChannels | end.outputChannels | end.sideChainInputChannels, 0);
}

TEST(AaxDescription, CategoryWords)
{
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    // Empty text, null and a lone "Fx" all give no words. An empty segment and an unknown word are
    // dropped, so only "Reverb" survives.
    const Case cases[] = {
        {"Fx|Distortion|Dynamics", {"Distortion", "Dynamics"}},
        {"Fx", {}},
        {"", {}},
        {nullptr, {}},
        {"Fx||Reverb|Unknown", {"Reverb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(Larkvane::Aax::categoryWords(c.text), c.words);
    }
}

TEST(AaxDescription, RepeatedCallsChangeNothing)
{
    AAX_Effect_Desc* first = AAXWrapper_GetDescription();
    // A copy taken before the second call. Pointers are compared by address, so the strings and
    // the variant array must be the same storage each time.
    AAX_Effect_Desc before = *first;
    AAX_Effect_Desc* second = AAXWrapper_GetDescription();
    EXPECT_EQ(first, second);
    EXPECT_EQ(0, std::memcmp(before.vst3ClassId, second->vst3ClassId, 16));
    EXPECT_EQ(before.manufacturerName, second->manufacturerName);
    EXPECT_EQ(before.category, second->category);
    EXPECT_EQ(before.variants, second->variants);
    EXPECT_EQ(before.version, second->version);
    // Walking the record again still finds exactly two variants, so nothing was appended by the
    // repeated calls.
    EXPECT_EQ(Larkvane::Aax::walkDescription(second).variants.size(), 2u);
}

TEST(AaxDescription, ClassIdIsTheFactorysProcessorClass)
{
    const AAX_Effect_Desc* d = AAXWrapper_GetDescription();
    // The factory of the built module, loaded as a host (or the wrapper) loads it.
    std::string error;
    // The built module is loaded from the path given to the test build.
    auto module = Larkvane::PluginModule::load(KVX7_MODULE_PATH, error);
    ASSERT_NE(module, nullptr) << error;
    Steinberg::IPluginFactory* factory = module->factory();
    ASSERT_NE(factory, nullptr);
    Steinberg::PClassInfo info{};
    // Class index 0 must be the processor, and its 16-byte cid must equal the record's class ID.
    ASSERT_EQ(factory->getClassInfo(0, &info), Steinberg::kResultOk);
    EXPECT_STREQ(info.category, "Audio Module Class");
    EXPECT_EQ(0, std::memcmp(d->vst3ClassId, info.cid, 16));

    // The wrapper creates the processor by exactly these bytes.
    Steinberg::FUnknown* processor = nullptr;
    // The record's 16 bytes are passed straight in as the class ID.
    EXPECT_EQ(factory->createInstance(d->vst3ClassId, Steinberg::FUnknown::iid,
                                      reinterpret_cast<void**>(&processor)),
              Steinberg::kResultOk);
    ASSERT_NE(processor, nullptr);
    // The one reference from createInstance is released here.
    processor->release();

    // This platform's order, not the COM layout (32 A9 C7 80 ...).
    const unsigned char expected[16] = {0x80, 0xC7, 0xA9, 0x32, 0xE3, 0x14, 0x47, 0xB6,
                                        0x9A, 0x65, 0x1B, 0x2D, 0xC4, 0x7F, 0x08, 0x3E};
    // Pins the exact bytes, so the test fails if the byte order changes along with both sides.
    EXPECT_EQ(0, std::memcmp(d->vst3ClassId, expected, 16));
}

} // namespace
